// The assistant's page: the stored conversations beside the chat, with rename and delete.
import { Box, Button, Flex, HStack, IconButton, Input, Skeleton, Stack, Text } from "@chakra-ui/react";
import { MessagesSquare, Pencil, Plus, Trash2 } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { ruxiApi, type RuxiConversation } from "../../core/api/endpoints/ruxi";
import { formatDate } from "../../domain/format";
import { ConfirmDialog } from "../../shell/widgets/ConfirmDialog";
import { DrawerBody, DrawerCloseTrigger, DrawerContent, DrawerHeader, DrawerRoot, DrawerTitle } from "../../shell/widgets/overlays";
import { RuxiChat } from "./RuxiChat";
import { RuxiAvatar } from "./RuxiGlyph";
import { useRuxiStore } from "./store";

export const RUXI_LIST_FAILED = "Não foi possível carregar as conversas.";
const TITLE_MAX = 80;

interface ListProps {
  conversations: RuxiConversation[] | null;
  error: string | null;
  currentId: string | null;
  editing: { id: string; title: string } | null;
  onChoose: (c: RuxiConversation) => void;
  onNew: () => void;
  onEdit: (editing: { id: string; title: string } | null) => void;
  onSaveTitle: () => void;
  onDelete: (c: RuxiConversation) => void;
}

function ConversationList({ conversations, error, currentId, editing, onChoose, onNew, onEdit, onSaveTitle, onDelete }: ListProps) {
  return (
    <Stack gap="2" h="full" minH="0">
      <Button size="sm" colorPalette="brand" onClick={onNew}>
        <Plus /> Nova conversa
      </Button>
      {error && (
        <Text color="fg.error" fontSize="sm">
          {error}
        </Text>
      )}
      <Stack gap="1" overflowY="auto" minH="0" flex="1">
        {conversations === null ? (
          [0, 1, 2].map((i) => <Skeleton key={i} h="10" rounded="l2" />)
        ) : conversations.length === 0 ? (
          <Text color="fg.muted" fontSize="sm" px="2">
            Ainda não há conversas.
          </Text>
        ) : (
          conversations.map((c) => {
            const current = c.id === currentId;
            if (editing?.id === c.id) {
              return (
                <Input
                  key={c.id}
                  size="sm"
                  autoFocus
                  maxLength={TITLE_MAX}
                  aria-label="Nome da conversa"
                  value={editing.title}
                  onChange={(e) => onEdit({ id: c.id, title: e.target.value })}
                  onBlur={onSaveTitle}
                  onKeyDown={(e) => {
                    if (e.key === "Enter") {
                      e.preventDefault();
                      onSaveTitle();
                    } else if (e.key === "Escape") {
                      e.preventDefault();
                      e.stopPropagation();
                      onEdit(null);
                    }
                  }}
                />
              );
            }
            return (
              <HStack key={c.id} gap="1" rounded="l2" bg={current ? "brand.subtle" : undefined} _hover={{ bg: current ? undefined : "bg.muted" }} px="2" py="1">
                <Box flex="1" minW="0" cursor="pointer" onClick={() => onChoose(c)} role="button" tabIndex={0} onKeyDown={(e) => e.key === "Enter" && onChoose(c)}>
                  <Text fontSize="sm" fontWeight={current ? "bold" : undefined} color={current ? "brand.fg" : undefined} truncate>
                    {c.title}
                  </Text>
                  {c.updatedAt && (
                    <Text fontSize="xs" color="fg.muted">
                      {formatDate(c.updatedAt)}
                    </Text>
                  )}
                </Box>
                <IconButton size="2xs" variant="ghost" aria-label="Mudar o nome" title="Mudar o nome" onClick={() => onEdit({ id: c.id, title: c.title })}>
                  <Pencil />
                </IconButton>
                <IconButton size="2xs" variant="ghost" aria-label="Apagar conversa" title="Apagar conversa" onClick={() => onDelete(c)}>
                  <Trash2 />
                </IconButton>
              </HStack>
            );
          })
        )}
      </Stack>
    </Stack>
  );
}

export default function Ruxi() {
  const setOpen = useRuxiStore((s) => s.setOpen);
  const listVersion = useRuxiStore((s) => s.listVersion);
  const currentId = useRuxiStore((s) => s.conversationId);
  const load = useRuxiStore((s) => s.load);
  const newConversation = useRuxiStore((s) => s.newConversation);
  const [conversations, setConversations] = useState<RuxiConversation[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [drawer, setDrawer] = useState(false);
  const [deleting, setDeleting] = useState<RuxiConversation | null>(null);
  const [editing, setEditing] = useState<{ id: string; title: string } | null>(null);

  useEffect(() => setOpen(false), [setOpen]);

  const readList = useCallback(async () => {
    try {
      const answer = await ruxiApi.conversations();
      setConversations(Array.isArray(answer?.conversations) ? answer.conversations : []);
      setError(null);
    } catch (e) {
      setError(e instanceof Error && e.message ? e.message : RUXI_LIST_FAILED);
    }
  }, []);

  useEffect(() => {
    void readList();
  }, [readList, listVersion]);

  const choose = (c: RuxiConversation) => {
    setDrawer(false);
    if (c.id !== currentId) void load(c.id);
  };
  const startNew = () => {
    setDrawer(false);
    newConversation();
  };
  const saveTitle = () => {
    if (!editing) return;
    const title = editing.title.trim();
    if (!title) return;
    setEditing(null);
    void ruxiApi
      .rename(editing.id, title)
      .catch(() => undefined)
      .then(readList);
  };
  const remove = async () => {
    if (!deleting) return;
    await ruxiApi.remove(deleting.id);
    if (deleting.id === useRuxiStore.getState().conversationId) newConversation();
    void readList();
  };

  const title = conversations?.find((c) => c.id === currentId)?.title ?? "Ruxi";
  const list = (
    <ConversationList
      conversations={conversations}
      error={error}
      currentId={currentId}
      editing={editing}
      onChoose={choose}
      onNew={startNew}
      onEdit={setEditing}
      onSaveTitle={saveTitle}
      onDelete={setDeleting}
    />
  );

  return (
    <Flex gap="4" h={{ base: "calc(100vh - 112px)", md: "calc(100vh - 128px)" }} minH="420px">
      <Box w="260px" flexShrink={0} hideBelow="lg" borderWidth="1px" rounded="l3" p="3" bg="bg.panel">
        {list}
      </Box>
      <Flex direction="column" flex="1" minW="0" borderWidth="1px" rounded="l3" bg="bg.panel" overflow="hidden">
        <HStack px="4" py="3" borderBottomWidth="1px" gap="3">
          <RuxiAvatar size={9} blink />
          <Box flex="1" minW="0">
            <Text fontWeight="bold" truncate>
              {title}
            </Text>
            <Text fontSize="xs" color="fg.muted" truncate>
              Assistente do Zuvarento · as acções só correm depois de confirmar
            </Text>
          </Box>
          <Button size="sm" variant="outline" hideFrom="lg" onClick={() => setDrawer(true)}>
            <MessagesSquare /> Conversas
          </Button>
          <Button size="sm" variant="ghost" onClick={startNew}>
            <Plus /> Nova conversa
          </Button>
        </HStack>
        <Box flex="1" minH="0">
          <RuxiChat />
        </Box>
      </Flex>
      <DrawerRoot open={drawer} placement="start" size="xs" onOpenChange={(e) => setDrawer(e.open)}>
        <DrawerContent>
          <DrawerHeader>
            <DrawerTitle>Conversas</DrawerTitle>
          </DrawerHeader>
          <DrawerCloseTrigger />
          <DrawerBody>{list}</DrawerBody>
        </DrawerContent>
      </DrawerRoot>
      <ConfirmDialog
        open={deleting !== null}
        title="Apagar conversa"
        description={deleting ? `A conversa "${deleting.title}" é apagada de vez. Os documentos e registos criados não mudam.` : undefined}
        confirmLabel="Apagar"
        danger
        onConfirm={remove}
        onClose={() => setDeleting(null)}
      />
    </Flex>
  );
}
