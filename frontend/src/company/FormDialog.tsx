// The frame of the company pages' small forms: a dialog that cannot be dismissed while its
// request runs, an inline error, "Cancelar" and a save button that needs the network.
import { Dialog, Flex, Text } from "@chakra-ui/react";
import type { ReactNode } from "react";
import { DialogContent, FooterButtons, NEEDS_INTERNET, useOffline } from "../shell/widgets";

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
            <FooterButtons busy={busy} onCancel={onClose} disabled={offline} title={offline ? NEEDS_INTERNET : undefined} onConfirm={onSave}>
              {saveLabel}
            </FooterButtons>
          </Flex>
        </Dialog.Footer>
      </DialogContent>
    </Dialog.Root>
  );
}
