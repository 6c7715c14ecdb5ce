// The page's routes. Every screen is its own module, loaded when its route is first shown.
import { lazy, type ComponentType, type LazyExoticComponent } from "react";

export interface RouteEntry {
  path: string;
  screen: LazyExoticComponent<ComponentType>;
}

const loadStart = () => import("../screens/StartScreen");

export const ROUTES: readonly RouteEntry[] = [{ path: "/", screen: lazy(loadStart) }];

/** Fetches the screen of the address the page opens on together with the route table. */
export function preloadScreenFor(pathname: string): void {
  if (pathname === "/") void loadStart().catch(() => {});
}
