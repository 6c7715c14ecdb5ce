// The chat panel: the messages with their cards, the progress line, the error and the input.
import { Box, Button, Flex, HStack, IconButton, Spinner, Stack, Text, Textarea, VisuallyHidden } from "@chakra-ui/react";
import { ArrowUp, Square } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import type { RuxiMessage } from "../../core/api/endpoints/ruxi";
import { useAuthStore } from "../../shell/stores/auth";
import { useTenant } from "../../shell/stores/tenant";
import { NEEDS_INTERNET, useOffline } from "../../shell/widgets/hooks";
import { renderRuxiText } from "./markdown";
import { thinkingText } from "./progress";
import { RuxiActionCard } from "./RuxiActionCard";
import { RuxiAvatar } from "./RuxiGlyph";
import { useRuxiStore } from "./store";

export const RUXI_MEMBER_SUGGESTIONS = ["Como está o meu mês?", "Quero emitir uma pró-forma", "Cria um cliente novo"];
export const RUXI_VISITOR_SUGGESTIONS = ["Quando é que a factura electrónica passa a ser obrigatória?", "Que taxas de IVA existem em Angola?"];
const INPUT_MAX = 2000;

/** Whether the chat works for a signed-in user with a company (else it only answers questions). */
export function useRuxiWithCompany(): boolean {
  const user = useAuthStore((s) => s.user);
  const tenant = useTenant((s) => s.tenant);
  return user !== null && tenant !== null;
}

function lastUserText(messages: readonly RuxiMessage[]): string {
  for (let i = messages.length - 1; i >= 0; i--) if (messages[i].role === "user" && !messages[i].action) return messages[i].content;
  return "";
}

function useElapsedSeconds(running: boolean): number {
  const [seconds, setSeconds] = useState(0);
  useEffect(() => {
    if (!running) return;
    setSeconds(0);
    const started = Date.now();
    const timer = setInterval(() => setSeconds(Math.floor((Date.now() - started) / 1000)), 1000);
    return () => clearInterval(timer);
  }, [running]);
  return running ? seconds : 0;
}

function Bubble({ message }: { message: RuxiMessage }) {
  if (message.role === "user") {
    return (
      <Flex justify="flex-end">
        <Box bg="brand.600" color="white" px="3" py="2" rounded="l3" roundedBottomRight="sm" maxW="85%" whiteSpace="pre-wrap" fontSize="sm">
          {message.content}
        </Box>
      </Flex>
    );
  }
  return (
    <HStack align="start" gap="2">
      <RuxiAvatar size={8} />
      <Box bg="bg.muted" px="3" py="2" rounded="l3" roundedTopLeft="sm" maxW="calc(100% - 2.5rem)" fontSize="sm" data-testid="ruxi-answer">
        {renderRuxiText(message.content)}
      </Box>
    </HStack>
  );
}

export function RuxiChat() {
  const messages = useRuxiStore((s) => s.messages);
  const sending = useRuxiStore((s) => s.sending);
  const status = useRuxiStore((s) => s.status);
  const error = useRuxiStore((s) => s.error);
  const send = useRuxiStore((s) => s.send);
  const stop = useRuxiStore((s) => s.stop);
  const confirm = useRuxiStore((s) => s.confirm);
  const cancel = useRuxiStore((s) => s.cancel);
  const offline = useOffline();
  const withCompany = useRuxiWithCompany();
  const [text, setText] = useState("");
  const seconds = useElapsedSeconds(sending);
  const bottom = useRef<HTMLDivElement>(null);

  const last = messages[messages.length - 1];
  const progress = sending && (status !== null || !last || last.content === "") ? (status ?? thinkingText(seconds, lastUserText(messages), withCompany)) : null;

  // What a screen reader hears: each answer once it is whole, not every piece of the stream.
  const answered = !sending && last?.role === "assistant" && last.content ? "Ruxi: " + last.content.replace(/[*_#`]+/g, "") : "";

  useEffect(() => {
    bottom.current?.scrollIntoView?.({ block: "end" });
  }, [messages, progress, error, seconds]);

  const submit = (value: string) => {
    if (offline || !value.trim() || sending) return;
    setText("");
    void send(value);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      submit(text);
    }
  };
  const suggestions = withCompany ? RUXI_MEMBER_SUGGESTIONS : RUXI_VISITOR_SUGGESTIONS;
  const offlineTitle = offline ? NEEDS_INTERNET : undefined;

  return (
    <Flex direction="column" h="full" minH="0">
      <VisuallyHidden role="status" aria-live="polite" aria-atomic="true" data-testid="ruxi-announce">
        {answered}
      </VisuallyHidden>
      <Box flex="1" minH="0" overflowY="auto" px="4" py="4">
        {messages.length === 0 ? (
          <Stack align="center" textAlign="center" gap="3" py="6">
            <RuxiAvatar size={10} blink />
            <Text fontWeight="bold" fontSize="lg">
              Olá! Sou o Ruxi.
            </Text>
            <Text color="fg.muted" fontSize="sm" maxW="sm">
              {withCompany
                ? "Consulto os documentos e os clientes da sua empresa e preparo facturas, clientes ou produtos para confirmar."
                : "Respondo a perguntas sobre o Zuvarento, a AGT e a facturação electrónica em Angola."}
            </Text>
            <Stack gap="2" w="full" maxW="sm">
              {suggestions.map((s) => (
                <Button key={s} size="sm" variant="outline" rounded="full" whiteSpace="normal" h="auto" py="2" disabled={offline} title={offlineTitle} onClick={() => submit(s)}>
                  {s}
                </Button>
              ))}
            </Stack>
          </Stack>
        ) : (
          <Stack gap="3">
            {messages.map((m) => {
              if (m.action) {
                const id = m.action.id;
                return (
                  <Box key={m.id} ps={{ base: "0", sm: "10" }}>
                    <RuxiActionCard action={m.action} onConfirm={() => void confirm(id)} onCancel={() => void cancel(id)} />
                  </Box>
                );
              }
              if (m.role === "assistant" && !m.content) return null;
              return <Bubble key={m.id} message={m} />;
            })}
          </Stack>
        )}
        {progress && (
          <HStack gap="2" mt="3" color="fg.muted" fontSize="sm" aria-live="polite">
            <Spinner size="xs" />
            <Text>{progress}</Text>
          </HStack>
        )}
        {error && (
          <Box mt="3" p="3" rounded="l2" bg="red.subtle" color="red.fg" fontSize="sm" role="alert">
            {error}
          </Box>
        )}
        <div ref={bottom} />
      </Box>
      <Box borderTopWidth="1px" px="3" pt="3" pb="2">
        <HStack align="end" gap="2">
          <Textarea
            value={text}
            onChange={(e) => setText(e.target.value)}
            onKeyDown={onKeyDown}
            rows={1}
            autoresize
            maxH="40"
            maxLength={INPUT_MAX}
            placeholder="Escreva a sua pergunta…"
            aria-label="Mensagem para o Ruxi"
            disabled={offline}
            title={offlineTitle}
            resize="none"
          />
          {sending ? (
            <IconButton aria-label="Parar" rounded="full" size="sm" onClick={stop}>
              <Square />
            </IconButton>
          ) : (
            <IconButton aria-label="Enviar" rounded="full" size="sm" colorPalette="brand" disabled={offline || !text.trim()} title={offlineTitle} onClick={() => submit(text)}>
              <ArrowUp />
            </IconButton>
          )}
        </HStack>
        <Text fontSize="xs" color="fg.muted" mt="2" textAlign="center">
          O Ruxi pode enganar-se. {withCompany ? "Nada é feito sem confirmar no cartão." : "Com conta, o Ruxi também consulta e emite."}
        </Text>
      </Box>
    </Flex>
  );
}
