// The header's bell: the unseen count on the button, the notices in a pop-over that marks them
// seen when it opens, each opening the page where it is dealt with.
import { Box, Flex, IconButton, Popover, Portal, Stack, Text, Tooltip as KitTooltip } from "@chakra-ui/react";
import { AlertTriangle, Bell, CheckCircle2, ClipboardList, Clock, CloudOff, DatabaseBackup, FileWarning, PackageMinus, type LucideIcon } from "lucide-react";
import { useId, useState } from "react";
import { useNavigate } from "react-router";
import { badgeText, bellLabel, countText, noticeDay, type Notification } from "./notices";
import { useNotifications } from "./useNotifications";

const KIND_ICONS: Record<string, LucideIcon> = {
  fe_missing: FileWarning,
  stock_low: PackageMinus,
  agt_rejected: AlertTriangle,
  overdue: Clock,
  till_auto_closed: Clock,
  purchase_draft: ClipboardList,
  backup_failed: DatabaseBackup,
  local_queue: CloudOff,
};

const SEVERITY_COLOURS: Record<string, { fg: string; bg: string }> = {
  danger: { fg: "stamp", bg: "red.subtle" },
  warning: { fg: "sun.500", bg: "orange.subtle" },
  info: { fg: "brand.fg", bg: "brand.subtle" },
};

function NoticeButton({ n, onOpen }: { n: Notification; onOpen: (n: Notification) => void }) {
  const Icon = KIND_ICONS[n.kind] ?? Bell;
  const colours = SEVERITY_COLOURS[n.severity] ?? SEVERITY_COLOURS.info;
  const day = noticeDay(n.at);
  return (
    <Box as="button" w="full" textAlign="start" px="3" py="2.5" borderRadius="l2" _hover={{ bg: "bg.muted" }} _focusVisible={{ outline: "2px solid", outlineColor: "brand.focusRing" }} onClick={() => onOpen(n)}>
      <Flex gap="3" align="flex-start">
        <Flex w="2rem" h="2rem" flexShrink={0} align="center" justify="center" borderRadius="l2" bg={colours.bg} color={colours.fg}>
          <Icon size={16} />
        </Flex>
        <Box flex="1" minW="0">
          <Flex align="center" gap="1.5">
            <Text fontSize="sm" fontWeight="semibold" flex="1" minW="0">
              {n.title}
            </Text>
            {!n.seen && n.kind !== "local_queue" && <Box as="span" role="img" aria-label="Novo" w="2" h="2" flexShrink={0} borderRadius="full" bg="stamp" />}
          </Flex>
          <Text fontSize="sm" color="fg.muted">
            {n.body}
          </Text>
          {day && (
            <Text fontSize="xs" color="fg.subtle" className="num">
              {day}
            </Text>
          )}
        </Box>
      </Flex>
    </Box>
  );
}

export function NotificationsBell() {
  const { items, unseen, markSeen } = useNotifications();
  const [open, setOpen] = useState(false);
  const navigate = useNavigate();
  // The tooltip and the pop-over share the button: each finds its trigger by this id.
  const triggerId = "notifications-bell-" + useId();
  const openNotice = (n: Notification) => {
    setOpen(false);
    navigate(n.link);
  };
  return (
    <Popover.Root
      lazyMount
      unmountOnExit
      open={open}
      onOpenChange={(e) => {
        setOpen(e.open);
        if (e.open) markSeen();
      }}
      positioning={{ placement: "bottom-end" }}
      ids={{ trigger: triggerId }}
    >
      <KitTooltip.Root openDelay={300} disabled={open} ids={{ trigger: triggerId }}>
        <KitTooltip.Trigger asChild>
          <Popover.Trigger asChild>
            <IconButton variant="ghost" size="sm" aria-label={bellLabel(unseen)} data-tour="header-notifications" position="relative" overflow="visible">
              <Bell />
              {unseen > 0 && (
                <Box
                  as="span"
                  aria-hidden
                  position="absolute"
                  top="-1"
                  right="-1"
                  minW="18px"
                  h="18px"
                  px="1"
                  borderRadius="full"
                  bg="stamp"
                  css={{ color: "white", fontSize: "10px", fontWeight: 700, lineHeight: "18px", textAlign: "center", fontFamily: "var(--chakra-fonts-body)" }}
                >
                  {badgeText(unseen)}
                </Box>
              )}
            </IconButton>
          </Popover.Trigger>
        </KitTooltip.Trigger>
        <Portal>
          <KitTooltip.Positioner>
            <KitTooltip.Content>Notificações</KitTooltip.Content>
          </KitTooltip.Positioner>
        </Portal>
      </KitTooltip.Root>
      <Portal>
        <Popover.Positioner>
          <Popover.Content w={{ base: "calc(100vw - 24px)", sm: "380px" }} maxH="min(70vh, 560px)" overflowY="auto">
            <Flex justify="space-between" align="center" px="4" pt="3" pb="2">
              <Text fontWeight="semibold">Notificações</Text>
              <Text fontSize="xs" color="fg.muted">
                {countText(items.length)}
              </Text>
            </Flex>
            {items.length === 0 ? (
              <Flex direction="column" align="center" textAlign="center" gap="2" px="4" pb="5" pt="2">
                <Box color="green.fg">
                  <CheckCircle2 />
                </Box>
                <Text fontWeight="semibold">Está tudo em ordem</Text>
                <Text fontSize="sm" color="fg.muted">
                  O stock baixo e os documentos rejeitados pela AGT aparecem aqui.
                </Text>
              </Flex>
            ) : (
              <Stack gap="0.5" px="1" pb="2">
                {items.map((n) => (
                  <NoticeButton key={n.id} n={n} onOpen={openNotice} />
                ))}
              </Stack>
            )}
          </Popover.Content>
        </Popover.Positioner>
      </Portal>
    </Popover.Root>
  );
}
