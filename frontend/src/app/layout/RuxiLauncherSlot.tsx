// A module of its own: the route table's root draws it on every page, the sign-in screens too,
// which load nothing else of the layout.
import { lazy, Suspense } from "react";

const RuxiLauncher = lazy(() => import("../../reports/ruxi/RuxiLauncher"));

/** The assistant's launcher that the route table's root draws on every page, fetched on its own. */
export function RuxiLauncherSlot(_props: { floating: boolean }) {
  return (
    <Suspense fallback={null}>
      <RuxiLauncher />
    </Suspense>
  );
}
