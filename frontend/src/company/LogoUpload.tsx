// Drop zone for the company logo: checks type and size before anything is sent.
import { Button, chakra, Flex, Image, Stack, Text } from "@chakra-ui/react";
import { ImageUp } from "lucide-react";
import { useEffect, useRef, useState, type DragEvent } from "react";

export const LOGO_TYPES = ["image/jpeg", "image/png", "image/webp"] as const;
export const LOGO_MAX_BYTES = 5242880;

export interface LogoUploadProps {
  currentUrl?: string | null;
  hasLogo: boolean;
  onUpload: (file: File) => Promise<unknown>;
  onRemove?: () => Promise<unknown>;
}

function messageOf(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback;
}

export function LogoUpload({ currentUrl, hasLogo, onUpload, onRemove }: LogoUploadProps) {
  const input = useRef<HTMLInputElement>(null);
  const [preview, setPreview] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [over, setOver] = useState(false);

  // Object URLs of old previews are given back when replaced or on leaving.
  useEffect(() => () => {
    if (preview) URL.revokeObjectURL(preview);
  }, [preview]);

  const handle = async (file: File | undefined | null) => {
    if (!file) return;
    setError(null);
    if (!(LOGO_TYPES as readonly string[]).includes(file.type)) {
      setError("Use JPEG, PNG ou WebP.");
      return;
    }
    if (file.size > LOGO_MAX_BYTES) {
      setError("O ficheiro tem mais de 5 MB.");
      return;
    }
    const url = URL.createObjectURL(file);
    setPreview(url);
    setSending(true);
    try {
      await onUpload(file);
    } catch (e) {
      setPreview((p) => (p === url ? null : p));
      setError(messageOf(e, "Falha no envio."));
    } finally {
      setSending(false);
    }
  };

  const drop = (e: DragEvent) => {
    e.preventDefault();
    setOver(false);
    void handle(e.dataTransfer?.files?.[0]);
  };

  const remove = async () => {
    if (!onRemove) return;
    try {
      await onRemove();
      setPreview(null);
    } catch (e) {
      setError(messageOf(e, "Não foi possível remover o logótipo."));
    }
  };

  const picture = preview ?? (currentUrl || null);
  return (
    <Stack gap="2">
      <chakra.button
        type="button"
        aria-label="Escolher logótipo"
        h="44"
        w="full"
        borderWidth="2px"
        borderStyle="dashed"
        borderRadius="l3"
        borderColor={over ? "brand.solid" : "border.emphasized"}
        bg={over ? "brand.subtle" : "transparent"}
        opacity={sending ? 0.6 : 1}
        display="flex"
        alignItems="center"
        justifyContent="center"
        cursor="pointer"
        onClick={() => input.current?.click()}
        onDragOver={(e: DragEvent) => {
          e.preventDefault();
          setOver(true);
        }}
        onDragLeave={() => setOver(false)}
        onDrop={drop}
      >
        {picture ? (
          <Image src={picture} alt="Logótipo da empresa" maxH="32" maxW="80%" objectFit="contain" />
        ) : (
          <Stack align="center" gap="1" color="fg.muted">
            <ImageUp size={28} aria-hidden />
            <Text fontSize="sm">{hasLogo ? "Logótipo enviado. Clique para substituir" : "Arraste o logótipo ou clique para escolher"}</Text>
            <Text fontSize="xs">JPEG, PNG ou WebP até 5 MB</Text>
          </Stack>
        )}
      </chakra.button>
      <input
        ref={input}
        type="file"
        hidden
        data-testid="logo-input"
        accept={LOGO_TYPES.join(",")}
        onChange={(e) => {
          const file = e.target.files?.[0];
          e.target.value = "";
          void handle(file);
        }}
      />
      <Flex justify="space-between" align="center" gap="2">
        {error ? (
          <Text color="fg.error" fontSize="sm" role="alert">
            {error}
          </Text>
        ) : (
          <span />
        )}
        {onRemove && (hasLogo || picture) && (
          <Button size="sm" variant="ghost" colorPalette="red" onClick={remove}>
            Remover logótipo
          </Button>
        )}
      </Flex>
    </Stack>
  );
}
