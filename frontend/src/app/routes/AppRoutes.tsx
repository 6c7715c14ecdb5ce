import { lazy, Suspense } from "react";
import { Navigate, Route, Routes } from "react-router";
import { GuestOnly, RequireAuth, RequirePerms, RequireTenant } from "../../shell/access/guards";
import { ExternalLinkGuard } from "../../shell/bridge/ExternalLinkGuard";
import { RuxiLauncherSlot } from "../layout/RuxiLauncherSlot";
import { useAuthStore } from "../../shell/stores/auth";
import { Loader } from "../../shell/widgets/Loader";
import { PrintShortcutBlocker } from "./PrintShortcutBlocker";
import { ACCOUNT_PAGE, APP_PAGES, PUBLIC_SCREENS, type ScreenEntry } from "./routeTable";

// The layout (navigation, menus, store switcher) is drawn only for a signed-in user: the sign-in
// screens start without it.
const loadLayout = () => import("../layout/AppLayout").then((m) => ({ default: m.AppLayout }));
const AppLayout = lazy(loadLayout);

/** Resolves once the first screen's own modules are in: the layout when somebody is signed in
 * (waiting for the user store's start-up to tell). Never rejects: the lazy layout reports a failure
 * when it renders. */
export function preloadFirstScreen(): Promise<void> {
  return new Promise<void>((resolve) => {
    const settle = (loading: boolean, signedIn: boolean) => {
      if (loading) return false;
      if (signedIn) loadLayout().then(() => resolve(), () => resolve());
      else resolve();
      return true;
    };
    const now = useAuthStore.getState();
    if (settle(now.loading, now.user !== null)) return;
    const stop = useAuthStore.subscribe((s) => {
      if (settle(s.loading, s.user !== null)) stop();
    });
  });
}

// Signing in later shows the layout next: fetch it as soon as there is a user.
if (!useAuthStore.getState().user) {
  const stop = useAuthStore.subscribe((s) => {
    if (!s.user) return;
    stop();
    void loadLayout().catch(() => {});
  });
}

function Screen({ entry }: { entry: ScreenEntry }) {
  const Page = entry.screen;
  return <Page />;
}

/** The route tree. Pages under the layout show its skeleton while loading; the others the loader. */
export function AppRouteTree() {
  return (
    <Suspense fallback={<Loader />}>
      <Routes>
        <Route path="/" element={<Navigate to="/app" replace />} />
        <Route element={<GuestOnly />}>
          <Route path="/entrar" element={<Screen entry={PUBLIC_SCREENS.signIn} />} />
        </Route>
        <Route path="/recuperar-senha" element={<Screen entry={PUBLIC_SCREENS.recoverPassword} />} />
        <Route path="/auth/*" element={<Screen entry={PUBLIC_SCREENS.authAction} />} />
        <Route path="/posto" element={<Screen entry={PUBLIC_SCREENS.station} />} />
        <Route element={<RequireAuth />}>
          <Route path="/app/comecar" element={<Screen entry={PUBLIC_SCREENS.onboarding} />} />
          <Route element={<RequireTenant />}>
            <Route element={<AppLayout />}>
              {APP_PAGES.map(({ path, perms, page }) => (
                <Route
                  key={path}
                  path={path}
                  element={
                    <RequirePerms perms={perms}>
                      <Screen entry={page} />
                    </RequirePerms>
                  }
                />
              ))}
            </Route>
          </Route>
          <Route element={<AppLayout />}>
            <Route path={ACCOUNT_PAGE.path} element={<Screen entry={ACCOUNT_PAGE.page} />} />
          </Route>
          <Route path="/app/*" element={<Navigate to="/app" replace />} />
        </Route>
        <Route path="*" element={<Navigate to="/app" replace />} />
      </Routes>
    </Suspense>
  );
}

/** The shell module's root: the route table plus the page-wide listeners that live as long as it. */
export default function AppRoutes() {
  return (
    <>
      <ExternalLinkGuard />
      <PrintShortcutBlocker />
      <RuxiLauncherSlot floating={false} />
      <AppRouteTree />
    </>
  );
}
