import { Dialog, Portal, Text } from "@chakra-ui/react";
import { useState, type ReactNode } from "react";
import { FooterButtons } from "./overlays";

export interface ConfirmDialogProps {
  open: boolean;
  title: ReactNode;
  description?: ReactNode;
  confirmLabel?: string;
  danger?: boolean;
  onConfirm: () => Promise<unknown> | unknown;
  onClose: () => void;
}

/** While the action runs the dialog cannot be dismissed; a failed action leaves it open and usable. */
export function ConfirmDialog({ open, title, description, confirmLabel = "Confirmar", danger, onConfirm, onClose }: ConfirmDialogProps) {
  const [busy, setBusy] = useState(false);

  const confirm = async () => {
    setBusy(true);
    try {
      await onConfirm();
    } catch {
      // the caller's own action saw its error and reports it; the dialog stays open and usable
      setBusy(false);
      return;
    }
    setBusy(false);
    onClose();
  };

  return (
    <Dialog.Root
      role="alertdialog"
      open={open}
      placement="center"
      closeOnEscape={!busy}
      closeOnInteractOutside={!busy}
      onOpenChange={(e) => {
        if (!e.open && !busy) onClose();
      }}
    >
      <Portal>
        <Dialog.Backdrop />
        <Dialog.Positioner>
          <Dialog.Content>
            <Dialog.Header>
              <Dialog.Title>{title}</Dialog.Title>
            </Dialog.Header>
            {description && (
              <Dialog.Body>
                <Text color="fg.muted">{description}</Text>
              </Dialog.Body>
            )}
            <Dialog.Footer>
              <FooterButtons busy={busy} onCancel={onClose} colorPalette={danger ? "red" : "brand"} onConfirm={() => void confirm()}>
                {confirmLabel}
              </FooterButtons>
            </Dialog.Footer>
          </Dialog.Content>
        </Dialog.Positioner>
      </Portal>
    </Dialog.Root>
  );
}
