// The frame of the company pages' small forms: a dialog that cannot be dismissed while its
// request runs, an inline error, "Cancelar" and a save button that needs the network.
import { Button, Dialog, Flex, Text } from "@chakra-ui/react";
import type { ReactNode } from "react";
import { DialogContent, NEEDS_INTERNET, useOffline } from "../shell/widgets";

export interface FormDialogProps {
  title: ReactNode;
  busy: boolean;
  error: string | null;
  saveLabel?: string;
  onSave: () => void;
  onClose: () => void;
  size?: "md" | "lg";
  /** At the left of the footer. */
  footerStart?: ReactNode;
  children: ReactNode;
}

export function FormDialog({ title, busy, error, saveLabel = "Guardar", onSave, onClose, size, footerStart, children }: FormDialogProps) {
  const offline = useOffline();
  return (
    <Dialog.Root open size={size} placement="center" scrollBehavior="inside" closeOnEscape={!busy} closeOnInteractOutside={!busy} onOpenChange={(e) => !e.open && !busy && onClose()}>
      <DialogContent>
        <Dialog.Header>
          <Dialog.Title>{title}</Dialog.Title>
        </Dialog.Header>
        <Dialog.Body>
          {children}
          {error && (
            <Text role="alert" color="fg.error" mt="4">
              {error}
            </Text>
          )}
        </Dialog.Body>
        <Dialog.Footer justifyContent="space-between">
          {footerStart ?? <span />}
          <Flex gap="2">
            <Button variant="outline" disabled={busy} onClick={onClose}>
              Cancelar
            </Button>
            <Button colorPalette="brand" loading={busy} disabled={offline} title={offline ? NEEDS_INTERNET : undefined} onClick={onSave}>
              {saveLabel}
            </Button>
          </Flex>
        </Dialog.Footer>
      </DialogContent>
    </Dialog.Root>
  );
}
