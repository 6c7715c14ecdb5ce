import { Button, Portal, Spinner, Stack, Toast, Toaster as KitToaster } from "@chakra-ui/react";
import { toaster } from "./toaster";

/** Draws every toast. The action is a plain button: pressing it runs its handler and leaves the
 * toast up (a blocked update's button must do nothing at all). */
export function Toaster() {
  return (
    <Portal>
      <KitToaster toaster={toaster} insetInline={{ mdDown: "4" }}>
        {(toast) => (
          <Toast.Root width={{ md: "sm" }}>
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
            {toast.closable && <Toast.CloseTrigger />}
          </Toast.Root>
        )}
      </KitToaster>
    </Portal>
  );
}
