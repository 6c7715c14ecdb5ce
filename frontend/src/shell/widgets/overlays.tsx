// Thin wrappers over the kit's tooltip, menu and drawer with the application's fixed defaults.
import { CloseButton, Drawer, Menu, Portal, Tooltip as KitTooltip } from "@chakra-ui/react";
import type { ReactNode } from "react";

export interface TooltipProps {
  content: ReactNode;
  showArrow?: boolean;
  disabled?: boolean;
  children: ReactNode;
}

export function Tooltip({ content, showArrow, disabled, children }: TooltipProps) {
  if (disabled) return <>{children}</>;
  return (
    <KitTooltip.Root>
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

export function DrawerContent({ backdrop = true, ...props }: Drawer.ContentProps & { backdrop?: boolean }) {
  return (
    <Portal>
      {backdrop && <Drawer.Backdrop />}
      <Drawer.Positioner>
        <Drawer.Content {...props} />
      </Drawer.Positioner>
    </Portal>
  );
}

export function DrawerCloseTrigger() {
  return (
    <Drawer.CloseTrigger asChild position="absolute" top="2" insetEnd="2">
      <CloseButton size="sm" />
    </Drawer.CloseTrigger>
  );
}
