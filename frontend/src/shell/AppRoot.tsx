import { lazy, Suspense } from "react";
import { BrowserRouter } from "react-router";
import { Loader } from "./widgets/Loader";

const ShellModule = lazy(() => import("./routes/AppRoutes"));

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
