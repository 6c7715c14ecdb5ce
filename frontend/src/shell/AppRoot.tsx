import { lazy, Suspense } from "react";
import { BrowserRouter } from "react-router";
import { Loader } from "./widgets/Loader";

const loadShell = () => import("./routes/AppRoutes");
const ShellModule = lazy(loadShell);

/** Starts fetching the shell module early (while the user is being restored) so that the first
 * render does not wait for one more round trip; resolves once the shell and the first screen's own
 * modules have loaded. Never rejects: the lazy component reports a failure when it renders. */
export function preloadShell(): Promise<void> {
  return loadShell().then(
    (shell) => shell.preloadFirstScreen(),
    () => undefined,
  );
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
