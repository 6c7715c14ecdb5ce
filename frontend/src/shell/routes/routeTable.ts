// The page's routes. Every screen is its own module, loaded when its route is first shown.
import { lazy, type ComponentType, type LazyExoticComponent } from "react";

export interface RouteEntry {
  path: string;
  screen: LazyExoticComponent<ComponentType>;
}

export const ROUTES: readonly RouteEntry[] = [
  { path: "/", screen: lazy(() => import("../screens/StartScreen")) },
];
