// Thin wrappers over the kit's tooltip, menu, drawer and dialog with the application's fixed defaults.
import { Button, CloseButton, Dialog, Drawer, Menu, Portal, Tooltip as KitTooltip, type ButtonProps } from "@chakra-ui/react";
import { createContext, useRef, type ReactNode, type RefObject } from "react";

/**
 * The open drawer or dialog that pop-ups inside it (selects) render into: a modal hides everything
 * outside itself from assistive technology, so a list portalled to the body could not be reached.
 */
export const OverlayContainer = createContext<RefObject<HTMLElement | null> | null>(null);

export interface TooltipProps {
  content: ReactNode;
  showArrow?: boolean;
  disabled?: boolean;
  openDelay?: number;
  children: ReactNode;
}

export function Tooltip({ content, showArrow, disabled, openDelay, children }: TooltipProps) {
  if (disabled) return <>{children}</>;
  return (
    <KitTooltip.Root {...(openDelay === undefined ? {} : { openDelay })}>
      <KitTooltip.Trigger asChild>{children}</KitTooltip.Trigger>
      <Portal>
        <KitTooltip.Positioner>
          <KitTooltip.Content>
            {showArrow && (
              <KitTooltip.Arrow>
                <KitTooltip.ArrowTip />
              </KitTooltip.Arrow>
            )}
            {content}
          </KitTooltip.Content>
        </KitTooltip.Positioner>
      </Portal>
    </KitTooltip.Root>
  );
}

export const MenuRoot = Menu.Root;
export const MenuItem = Menu.Item;
export const MenuSeparator = Menu.Separator;

export function MenuTrigger({ children }: { children: ReactNode }) {
  return <Menu.Trigger asChild>{children}</Menu.Trigger>;
}

export function MenuContent(props: Menu.ContentProps) {
  return (
    <Portal>
      <Menu.Positioner>
        <Menu.Content {...props} />
      </Menu.Positioner>
    </Portal>
  );
}

export const DrawerRoot = Drawer.Root;
export const DrawerBackdrop = Drawer.Backdrop;
export const DrawerHeader = Drawer.Header;
export const DrawerBody = Drawer.Body;
export const DrawerFooter = Drawer.Footer;
export const DrawerTitle = Drawer.Title;

export function DrawerContent({ backdrop = true, children, ...props }: Drawer.ContentProps & { backdrop?: boolean }) {
  const ref = useRef<HTMLDivElement>(null);
  return (
    <Portal>
      {backdrop && <Drawer.Backdrop />}
      <Drawer.Positioner>
        <Drawer.Content ref={ref} {...props}>
          <OverlayContainer.Provider value={ref}>{children}</OverlayContainer.Provider>
        </Drawer.Content>
      </Drawer.Positioner>
    </Portal>
  );
}

/** A centred dialog's content with its backdrop, holding the pop-ups opened inside it. */
export function DialogContent({ children, ...props }: Dialog.ContentProps) {
  const ref = useRef<HTMLDivElement>(null);
  return (
    <Portal>
      <Dialog.Backdrop />
      <Dialog.Positioner>
        <Dialog.Content ref={ref} {...props}>
          <OverlayContainer.Provider value={ref}>{children}</OverlayContainer.Provider>
        </Dialog.Content>
      </Dialog.Positioner>
    </Portal>
  );
}

export function DrawerCloseTrigger() {
  return (
    // Named in Portuguese, and never the drawer's first focus: that is its first field.
    <Drawer.CloseTrigger asChild position="absolute" top="2" insetEnd="2">
      <CloseButton size="sm" aria-label="Fechar" data-no-autofocus />
    </Drawer.CloseTrigger>
  );
}

export interface FooterButtonsProps {
  busy: boolean;
  onCancel: () => void;
  /** The main action; without it the button submits its form, or the one `form` names. */
  onConfirm?: () => void;
  form?: string;
  disabled?: boolean;
  title?: string;
  colorPalette?: ButtonProps["colorPalette"];
  children: ReactNode;
}

/** A dialog's or a drawer's "Cancelar" and main action: nothing to press twice while `busy`. */
export function FooterButtons({ busy, onCancel, onConfirm, form, disabled, title, colorPalette = "brand", children }: FooterButtonsProps) {
  const action = onConfirm ? { onClick: onConfirm } : { type: "submit" as const, form };
  return (
    <>
      <Button variant="outline" disabled={busy} onClick={onCancel}>
        Cancelar
      </Button>
      <Button colorPalette={colorPalette} loading={busy} disabled={disabled} title={title} {...action}>
        {children}
      </Button>
    </>
  );
}
