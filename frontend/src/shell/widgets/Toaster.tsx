import { Button, Portal, Spinner, Stack, Toast, Toaster as KitToaster } from "@chakra-ui/react";
import { toaster } from "./toaster";

/** The region's name in the interface's language; Alt+T is the kit's key that reaches it. */
export const TOAST_REGION_LABEL = "Notificações (Alt+T)";

/** Errors interrupt a screen reader; every other toast waits for it to finish. */
export function toastAnnouncement(type: string | undefined) {
  return type === "error" ? ({ role: "alert", "aria-live": "assertive" } as const) : ({ role: "status", "aria-live": "polite" } as const);
}

/** Draws every toast. The action is a plain button: pressing it runs its handler and leaves the
 * toast up (a blocked update's button must do nothing at all). */
export function Toaster() {
  return (
    <Portal>
      <KitToaster toaster={toaster} insetInline={{ mdDown: "4" }} aria-label={TOAST_REGION_LABEL}>
        {(toast) => (
          <Toast.Root width={{ md: "sm" }} {...toastAnnouncement(toast.type)}>
            {toast.type === "loading" ? <Spinner size="sm" color="blue.solid" /> : <Toast.Indicator />}
            <Stack gap="1" flex="1" maxWidth="100%">
              {toast.title && <Toast.Title>{toast.title}</Toast.Title>}
              {toast.description && <Toast.Description>{toast.description}</Toast.Description>}
            </Stack>
            {toast.action && (
              <Button size="xs" variant="outline" flexShrink={0} onClick={() => toast.action?.onClick?.()}>
                {toast.action.label}
              </Button>
            )}
            {toast.closable && <Toast.CloseTrigger aria-label="Fechar" />}
          </Toast.Root>
        )}
      </KitToaster>
    </Portal>
  );
}
