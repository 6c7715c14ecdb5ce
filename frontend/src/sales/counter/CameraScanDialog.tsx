// Reading a barcode with the computer's camera. The reader is large: it is fetched only when the
// dialog opens, and stops when it closes.
import { Box, Button, Dialog, Text } from "@chakra-ui/react";
import { useEffect, useRef, useState } from "react";
import { DialogContent } from "../../shell/widgets/overlays";
import { cameraErrorText } from "./cameraErrors";

export interface CameraScanDialogProps {
  open: boolean;
  onClose: () => void;
  onCode: (code: string) => void;
}

export function CameraScanDialog({ open, onClose, onCode }: CameraScanDialogProps) {
  return (
    <Dialog.Root open={open} size="md" placement="center" onOpenChange={(e) => !e.open && onClose()}>
      <DialogContent>
        <Dialog.Header>
          <Dialog.Title>Ler código com a câmara</Dialog.Title>
        </Dialog.Header>
        <Dialog.Body>{open && <CameraView onCode={onCode} onClose={onClose} />}</Dialog.Body>
        <Dialog.Footer>
          <Button variant="outline" onClick={onClose}>
            Fechar
          </Button>
        </Dialog.Footer>
      </DialogContent>
    </Dialog.Root>
  );
}

function CameraView({ onCode, onClose }: { onCode: (code: string) => void; onClose: () => void }) {
  const video = useRef<HTMLVideoElement>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const handlers = useRef({ onCode, onClose });
  handlers.current = { onCode, onClose };

  useEffect(() => {
    let stopped = false;
    let read = false;
    let controls: { stop: () => void } | null = null;
    (async () => {
      try {
        const { BrowserMultiFormatReader } = await import("@zxing/browser");
        if (stopped || !video.current) return;
        const reader = new BrowserMultiFormatReader();
        const started = await reader.decodeFromConstraints({ video: { facingMode: "environment" } }, video.current, (result) => {
          if (!result || read || stopped) return;
          const code = result.getText().trim();
          if (!code) return;
          read = true;
          handlers.current.onClose();
          handlers.current.onCode(code);
        });
        if (stopped) started.stop();
        else controls = started;
      } catch (error) {
        if (!stopped) setFailure(cameraErrorText(error));
      }
    })();
    return () => {
      stopped = true;
      controls?.stop();
    };
  }, []);

  if (failure) return <Text color="fg.error">{failure}</Text>;
  return (
    <>
      <Box position="relative" w="100%" css={{ aspectRatio: "4 / 3" }} bg="black" borderRadius="l2" overflow="hidden">
        <video ref={video} muted playsInline style={{ width: "100%", height: "100%", objectFit: "cover" }} />
        <Box position="absolute" left="10%" right="10%" top="45%" h="10%" borderWidth="2px" borderColor="red.500" pointerEvents="none" />
      </Box>
      <Text fontSize="sm" color="fg.muted" mt="3">
        Aponte a câmara para o código de barras, com boa luz. O produto entra na venda assim que o código for lido.
      </Text>
    </>
  );
}
