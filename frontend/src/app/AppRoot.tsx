import { lazy, Suspense } from "react";
import { BrowserRouter } from "react-router";
import { preloadScreenFor } from "./routes/routeTable";
import { Loader } from "../shell/widgets/Loader";

const loadShell = () => import("./routes/AppRoutes");
const ShellModule = lazy(loadShell);

/** Starts fetching the shell module and the screen of the address the page opens on at once (while
 * the user is being restored), so that neither waits for the other's round trip; resolves once the
 * shell, the first screen and their own modules have loaded. Never rejects: the lazy components
 * report a failure when they render. */
export function preloadShell(): Promise<void> {
  const shell = loadShell().then(
    (module) => module.preloadFirstScreen(),
    () => undefined,
  );
  return Promise.all([shell, preloadScreenFor(window.location.pathname)]).then(() => undefined);
}

/** The router over the browser history, with the shell loaded on demand. */
export function AppRoot() {
  return (
    <BrowserRouter>
      <Suspense fallback={<Loader />}>
        <ShellModule />
      </Suspense>
    </BrowserRouter>
  );
}
