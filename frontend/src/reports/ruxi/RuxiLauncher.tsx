// The floating assistant panel, opened from the header button; it stays open across pages.
import { Box, Button, CloseButton, Flex, HStack, Link, Text } from "@chakra-ui/react";
import { Maximize2, Plus } from "lucide-react";
import { useEffect } from "react";
import { Link as RouterLink, useLocation } from "react-router";
import { useSiteStatus } from "../../shell/widgets/useSiteStatus";
import { RuxiChat, useRuxiWithCompany } from "./RuxiChat";
import { RuxiAvatar } from "./RuxiGlyph";
import { useRuxiStore } from "./store";
import { ruxiHiddenOn } from "./visibility";

export default function RuxiLauncher() {
  const open = useRuxiStore((s) => s.open);
  const setOpen = useRuxiStore((s) => s.setOpen);
  const hasMessages = useRuxiStore((s) => s.messages.length > 0);
  const newConversation = useRuxiStore((s) => s.newConversation);
  const { pathname } = useLocation();
  const withCompany = useRuxiWithCompany();
  const site = useSiteStatus(open);
  const shown = open && !ruxiHiddenOn(pathname) && !site.maintenance;

  useEffect(() => {
    if (!shown) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") setOpen(false);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [shown, setOpen]);

  if (!shown) return null;
  return (
    <Box
      role="dialog"
      aria-label="Ruxi, assistente do Zuvarento"
      position="fixed"
      zIndex="modal"
      inset={{ base: "0", md: "auto" }}
      bottom={{ md: "6" }}
      right={{ md: "6" }}
      w={{ base: "full", md: "420px" }}
      h={{ base: "full", md: "min(680px, calc(100vh - 48px))" }}
      bg="bg.panel"
      borderWidth={{ md: "1px" }}
      rounded={{ md: "l3" }}
      shadow={{ md: "lg" }}
      overflow="hidden"
    >
      <Flex direction="column" h="full">
        <HStack px="4" py="3" borderBottomWidth="1px" gap="3">
          <RuxiAvatar size={9} blink />
          <Box flex="1" minW="0">
            <Text fontWeight="bold">Ruxi</Text>
            <Text fontSize="xs" color="fg.muted" truncate>
              Assistente do Zuvarento
            </Text>
          </Box>
          {hasMessages && (
            <Button size="xs" variant="ghost" onClick={newConversation}>
              <Plus /> Nova conversa
            </Button>
          )}
          {withCompany && (
            <Link asChild fontSize="xs" aria-label="Abrir em página inteira" title="Abrir em página inteira">
              <RouterLink to="/app/ruxi" onClick={() => setOpen(false)}>
                <Maximize2 size={16} />
              </RouterLink>
            </Link>
          )}
          <CloseButton size="sm" aria-label="Fechar" onClick={() => setOpen(false)} />
        </HStack>
        <Box flex="1" minH="0">
          <RuxiChat />
        </Box>
      </Flex>
    </Box>
  );
}
