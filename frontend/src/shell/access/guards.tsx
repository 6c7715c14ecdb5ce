// Route elements that either draw the nested routes or send the visitor where they belong. Every
// redirect replaces the history entry, so Back never returns to a page that sends you away again.
import { Button, Flex } from "@chakra-ui/react";
import { useCallback, useEffect, useRef, type ReactNode } from "react";
import { Navigate, Outlet, useLocation, useNavigate } from "react-router";
import { readStationDevice } from "../../core/session";
import { useAuthStore } from "../stores/auth";
import { useTenant } from "../stores/tenant";
import { EmptyState } from "../widgets/display";
import { Loader } from "../widgets/Loader";
import { hasAnyPerm, landingRoute, type PermissionKey } from "./rules";

export const SUPPORT_PATH = "/contactos";

export function RequireAuth({ children }: { children?: ReactNode }) {
  const user = useAuthStore((s) => s.user);
  const loading = useAuthStore((s) => s.loading);
  const signedOutTo = useAuthStore((s) => s.signedOutTo);
  const location = useLocation();
  if (loading) return <Loader />;
  if (!user) {
    // After a sign-out the page left behind was the previous person's: the next one starts at
    // their own landing page, so it is not remembered.
    if (signedOutTo) return <Navigate to={signedOutTo} replace />;
    const to = readStationDevice() ? "/posto" : "/entrar";
    return <Navigate to={to} replace state={{ from: location.pathname + location.search }} />;
  }
  return <>{children ?? <Outlet />}</>;
}

export function GuestOnly({ children }: { children?: ReactNode }) {
  const user = useAuthStore((s) => s.user);
  const loading = useAuthStore((s) => s.loading);
  if (loading) return <Loader />;
  if (user) return <Navigate to="/app" replace />;
  return <>{children ?? <Outlet />}</>;
}

export function RequirePerms({ perms, children }: { perms: readonly PermissionKey[]; children?: ReactNode }) {
  const access = useAuthStore((s) => s.user?.access);
  if (!hasAnyPerm(access, perms)) return <Navigate to={landingRoute(access)} replace />;
  return <>{children ?? <Outlet />}</>;
}

export function RequireTenant({ children }: { children?: ReactNode }) {
  const tenant = useTenant((s) => s.tenant);
  const loaded = useTenant((s) => s.loaded);
  const error = useTenant((s) => s.error);
  const load = useTenant((s) => s.load);
  const signOut = useAuthStore((s) => s.signOut);
  const navigate = useNavigate();
  const inFlight = useRef(false);

  // One load at a time: the retry clears the error, which would otherwise start a second one here.
  const start = useCallback(() => {
    if (inFlight.current) return;
    inFlight.current = true;
    load()
      .catch(() => undefined)
      .finally(() => {
        inFlight.current = false;
      });
  }, [load]);

  useEffect(() => {
    if (!loaded && !error) start();
  }, [loaded, error, start]);

  if (error && !loaded) {
    return (
      <Flex direction="column" maxW="lg" mx="auto" py="12" px="4">
        <EmptyState
          title="Não foi possível carregar a sua empresa"
          description={error}
          action={
            <Button colorPalette="brand" borderRadius="full" onClick={start}>
              Tentar de novo
            </Button>
          }
        />
      </Flex>
    );
  }
  if (!loaded) return <Loader />;
  if (!tenant) return <Navigate to="/app/comecar" replace />;
  if (tenant.active === false) {
    return (
      <Flex direction="column" maxW="lg" mx="auto" py="12" px="4">
        <EmptyState
          title="Conta suspensa"
          description={`A empresa ${tenant.company?.name ?? ""} está suspensa e não pode emitir documentos. Fale connosco para a reactivar.`}
          action={
            <Flex gap="3" wrap="wrap" justify="center">
              <Button colorPalette="brand" borderRadius="full" onClick={() => navigate(SUPPORT_PATH)}>
                Contactar o suporte
              </Button>
              <Button variant="ghost" onClick={signOut}>
                Sair
              </Button>
            </Flex>
          }
        />
      </Flex>
    );
  }
  return <>{children ?? <Outlet />}</>;
}
