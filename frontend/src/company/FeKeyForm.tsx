// The tax authority's private key: pasted or loaded from a file, sent once, never kept.
import { Box, Button, Flex, Stack, Text, Textarea } from "@chakra-ui/react";
import { CircleHelp, FileKey, KeyRound } from "lucide-react";
import { useRef, useState } from "react";
import { AgtKeyGuide } from "./AgtKeyGuide";

export const FE_KEY_MIN_CHARS = 40;
export const FE_KEY_FILE_MAX_BYTES = 65536;
export const FE_KEY_FILE_TOO_BIG = "Este ficheiro é grande demais para uma chave privada. Escolha o ficheiro .pem ou .key.";
const PLACEHOLDER = "-----BEGIN PRIVATE KEY-----\n…\n-----END PRIVATE KEY-----";

export interface FeKeyFormProps {
  onSubmit: (key: string) => Promise<unknown>;
  submitLabel?: string;
}

export function FeKeyForm({ onSubmit, submitLabel = "Guardar chave" }: FeKeyFormProps) {
  const [text, setText] = useState("");
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [guide, setGuide] = useState(false);
  const file = useRef<HTMLInputElement>(null);
  const key = text.trim();

  const load = async (chosen: File | undefined) => {
    if (!chosen) return;
    if (chosen.size > FE_KEY_FILE_MAX_BYTES) {
      setError(FE_KEY_FILE_TOO_BIG);
      return;
    }
    setError(null);
    setText((await chosen.text()).trim());
  };

  const send = async () => {
    setError(null);
    setSending(true);
    try {
      await onSubmit(key);
      setText("");
    } catch (e) {
      setError(e instanceof Error && e.message ? e.message : "Não foi possível guardar a chave.");
    } finally {
      setSending(false);
    }
  };

  return (
    <Stack gap="3">
      <Flex gap="3" align="center" p="3" borderRadius="l2" bg="brand.subtle" color="brand.fg" wrap="wrap">
        <CircleHelp size={18} aria-hidden />
        <Text flex="1" fontSize="sm" minW="12rem">
          A chave obtém-se no Portal do Contribuinte da AGT, em «Facturação Electrónica».
        </Text>
        <Button size="xs" colorPalette="brand" onClick={() => setGuide(true)}>
          Ver passo a passo
        </Button>
      </Flex>
      <Textarea
        aria-label="Chave privada da AGT"
        rows={7}
        fontFamily="mono"
        fontSize="xs"
        spellCheck={false}
        autoComplete="off"
        placeholder={PLACEHOLDER}
        value={text}
        onChange={(e) => setText(e.target.value)}
      />
      <input
        ref={file}
        type="file"
        hidden
        data-testid="fe-key-file"
        accept=".pem,.key,.txt"
        onChange={(e) => {
          const chosen = e.target.files?.[0];
          e.target.value = "";
          void load(chosen);
        }}
      />
      <Box>
        <Button size="sm" variant="outline" onClick={() => file.current?.click()}>
          <FileKey size={16} aria-hidden /> Carregar ficheiro .pem
        </Button>
      </Box>
      {error && (
        <Box role="alert" p="3" borderRadius="l2" bg="bg.error" color="fg.error" fontSize="sm">
          {error}
        </Box>
      )}
      <Box>
        <Button colorPalette="brand" disabled={key.length < FE_KEY_MIN_CHARS || sending} loading={sending} onClick={send}>
          <KeyRound size={16} aria-hidden /> {submitLabel}
        </Button>
      </Box>
      <Text fontSize="xs" color="fg.muted">
        A chave é validada e guardada cifrada pelo serviço de facturação. Nunca volta a ser mostrada.
      </Text>
      <AgtKeyGuide open={guide} onClose={() => setGuide(false)} />
    </Stack>
  );
}
