import { Suspense } from "react";
import { Navigate, Route, Routes } from "react-router";
import { ExternalLinkGuard } from "../bridge/ExternalLinkGuard";
import { Loader } from "../widgets/Loader";
import { PrintShortcutBlocker } from "./PrintShortcutBlocker";
import { preloadScreenFor, ROUTES } from "./routeTable";

preloadScreenFor(window.location.pathname);

/** The shell module's root: the route table plus the page-wide listeners that live as long as it. */
export default function AppRoutes() {
  return (
    <>
      <ExternalLinkGuard />
      <PrintShortcutBlocker />
      <Suspense fallback={<Loader />}>
        <Routes>
          {ROUTES.map(({ path, screen: Screen }) => (
            <Route key={path} path={path} element={<Screen />} />
          ))}
          <Route path="*" element={<Navigate to="/" replace />} />
        </Routes>
      </Suspense>
    </>
  );
}
