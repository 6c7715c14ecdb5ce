// Five-step guide to fetching the private key from the taxpayer portal, with sketches of its screens.
import { Box, Button, CloseButton, Dialog, Flex, Grid, Link, Portal, Stack, Text } from "@chakra-ui/react";
import { ArrowLeft, ArrowRight, Check, Clipboard, Copy, ExternalLink, KeyRound, LogIn } from "lucide-react";
import { useState, type ReactNode } from "react";
import { AGT_PORTAL_URL } from "../core/config";

export const AGT_PORTAL_COLOR = "#223366";
const PEM_OPEN = "-----BEGIN PRIVATE KEY-----";
const portalHost = AGT_PORTAL_URL.replace(/^[a-z]+:\/\//i, "");

export function PortalSketch({ path, children }: { path: string; children: ReactNode }) {
  return (
    <Box aria-hidden borderWidth="1px" borderRadius="l2" bg="white" color="gray.800" boxShadow="sm" overflow="hidden">
      <Flex align="center" gap="1" px="2" py="1" bg="gray.100" borderBottomWidth="1px">
        {["#f87171", "#fbbf24", "#34d399"].map((c) => (
          <Box key={c} w="2" h="2" borderRadius="full" bg={c} />
        ))}
        <Text ml="2" fontSize="2xs" color="gray.500" fontFamily="mono" truncate>
          {portalHost + path}
        </Text>
      </Flex>
      <Box bg={AGT_PORTAL_COLOR} color="white" fontWeight="bold" fontSize="2xs" px="2" py="1" letterSpacing="0.08em">
        AGT · PORTAL DO CONTRIBUINTE
      </Box>
      <Box bg="gray.50" p="3">
        {children}
      </Box>
    </Box>
  );
}

export function SketchHighlight({ on, children }: { on: boolean; children: ReactNode }) {
  return (
    <Box borderRadius="l1" outline={on ? "3px solid #d9b44a" : undefined} outlineOffset="2px">
      {children}
    </Box>
  );
}

export function PortalTile({ icon, label, on }: { icon?: ReactNode; label: string; on: boolean }) {
  return (
    <SketchHighlight on={on}>
      <Stack h="16" align="center" justify="center" gap="1" bg={AGT_PORTAL_COLOR} color="white" opacity={on ? 1 : 0.75} borderRadius="l1" p="1">
        {icon}
        <Text fontSize="2xs" lineHeight="1.1" textAlign="center">
          {label}
        </Text>
      </Stack>
    </SketchHighlight>
  );
}

const Bold = ({ children }: { children: ReactNode }) => <Text as="strong" color="fg">{children}</Text>;

const SERVICES = ["Contencioso", "Concurso Ágil", "Execuções Fiscais", "Facturação Electrónica", "Factura Premiada", "Fiscalização"];

export const AGT_GUIDE_STEPS: readonly { title: string; body: ReactNode; sketch: ReactNode }[] = [
  {
    title: "Entre no Portal do Contribuinte",
    body: (
      <>
        Abra o portal da AGT e inicie sessão com o <Bold>NIF da empresa</Bold> e a senha. Se ainda não tem conta, use «Registar» no próprio portal.
      </>
    ),
    sketch: (
      <PortalSketch path="/auth">
        <Stack bg="white" p="3" borderRadius="l1" maxW="14rem" mx="auto" gap="2">
          <Text fontSize="xs" color="gray.500">Inicie sessão</Text>
          <Box borderWidth="1px" px="2" py="1" fontSize="2xs" color="gray.400">Digite o seu NIF</Box>
          <Box borderWidth="1px" px="2" py="1" fontSize="2xs" color="gray.400">Digite a sua senha</Box>
          <SketchHighlight on>
            <Box bg="#7ab8e6" color="white" textAlign="center" fontSize="xs" py="1">Iniciar Sessão</Box>
          </SketchHighlight>
        </Stack>
      </PortalSketch>
    ),
  },
  {
    title: "Abra «Facturação Electrónica»",
    body: (
      <>
        Na página inicial do portal, procure o cartão <Bold>Facturação Electrónica</Bold> («Acompanhamento de documentos gerados») e clique em <Bold>Acessar</Bold>.
      </>
    ),
    sketch: (
      <PortalSketch path="/">
        <Grid templateColumns="repeat(3, 1fr)" gap="2">
          {SERVICES.map((s) => (
            <SketchHighlight key={s} on={s === "Facturação Electrónica"}>
              <Stack bg="white" p="2" gap="1" opacity={s === "Facturação Electrónica" ? 1 : 0.55}>
                <Text fontSize="2xs" fontWeight="bold">{s}</Text>
                <Text fontSize="2xs" color={AGT_PORTAL_COLOR}>Acessar →</Text>
              </Stack>
            </SketchHighlight>
          ))}
        </Grid>
      </PortalSketch>
    ),
  },
  {
    title: "Adira com a forma «Software»",
    body: (
      <>
        Se for a primeira vez, clique em <Bold>Aderir à Facturação Electrónica</Bold> e escolha a forma de facturação <Bold>Software</Bold> (é assim que o Zuvarento emite em seu nome). Depois da adesão, as chaves da empresa ficam em «Consultar». Se já aderiu, passe ao passo seguinte.
      </>
    ),
    sketch: (
      <PortalSketch path="/facturacao-eletronica">
        <Grid templateColumns="repeat(4, 1fr)" gap="2">
          <PortalTile label="Aderir à Facturação Electrónica" on />
          <PortalTile label="Emitir Factura" on={false} />
          <PortalTile label="Verificar Factura" on={false} />
          <PortalTile label="Consultar" on={false} />
        </Grid>
      </PortalSketch>
    ),
  },
  {
    title: "Em «Consultar», copie a Chave Privada",
    body: (
      <>
        Abra <Bold>Consultar</Bold>. Confirme que a forma de facturação é <Bold>SOFTWARE</Bold> e o estado <Bold>ACTIVA</Bold>. Em «Chaves criptografadas», na linha <Bold>Chave Privada</Bold>, use os botões à direita para a copiar ou descarregar. A Chave Pública não serve aqui.
      </>
    ),
    sketch: (
      <PortalSketch path="/facturacao-eletronica/consulta">
        <Grid templateColumns="1fr 1fr" gap="2" mb="2">
          <Box bg="white" p="2"><Text fontSize="2xs">Forma de facturação</Text><Text fontSize="xs" fontWeight="bold">SOFTWARE</Text></Box>
          <Box bg="white" p="2"><Text fontSize="2xs">Estado</Text><Text fontSize="xs" fontWeight="bold">ACTIVA</Text></Box>
        </Grid>
        <Text fontSize="2xs" mb="1">Chaves criptografadas</Text>
        {(["Chave Pública", "Chave Privada"] as const).map((row) => (
          <Flex key={row} bg="white" p="1" mb="1" align="center" gap="2" opacity={row === "Chave Pública" ? 0.55 : 1}>
            <Text fontSize="2xs" fontWeight={row === "Chave Privada" ? "bold" : "normal"} w="6rem">{row}</Text>
            <Text fontSize="2xs" flex="1">••••••••••••••••••</Text>
            <SketchHighlight on={row === "Chave Privada"}>
              <Flex gap="1" color={AGT_PORTAL_COLOR}><Copy size={12} /><KeyRound size={12} /></Flex>
            </SketchHighlight>
          </Flex>
        ))}
      </PortalSketch>
    ),
  },
  {
    title: "Cole a chave no Zuvarento",
    body: (
      <>
        Volte aqui, cole a chave no campo (começa por <Bold>{PEM_OPEN}</Bold>) ou use «Carregar ficheiro .pem», e clique em <Bold>Activar</Bold>. A chave é validada e guardada cifrada; não volta a ser mostrada.
      </>
    ),
    sketch: (
      <Box aria-hidden bg="brand.subtle" p="3" borderRadius="l2">
        <Box fontFamily="mono" fontSize="2xs" bg="bg.panel" p="2" borderRadius="l1" whiteSpace="pre">
          {PEM_OPEN + "\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC…\n-----END PRIVATE KEY-----"}
        </Box>
        <Flex justify="space-between" mt="2" fontSize="xs" align="center">
          <Flex gap="1" align="center"><Clipboard size={12} /> Colar ou carregar .pem</Flex>
          <SketchHighlight on>
            <Flex gap="1" align="center" bg="brand.solid" color="brand.contrast" px="2" borderRadius="l1"><Check size={12} /> Activar</Flex>
          </SketchHighlight>
        </Flex>
      </Box>
    ),
  },
];

export interface AgtKeyGuideProps {
  open: boolean;
  onClose: () => void;
}

export function AgtKeyGuide({ open, onClose }: AgtKeyGuideProps) {
  const [step, setStep] = useState(0);
  const count = AGT_GUIDE_STEPS.length;
  const current = AGT_GUIDE_STEPS[step];
  return (
    <Dialog.Root
      open={open}
      onOpenChange={(e) => {
        if (!e.open) onClose();
      }}
      onExitComplete={() => setStep(0)}
      size={{ base: "full", md: "lg" }}
      scrollBehavior="inside"
      placement="center"
    >
      <Portal>
        <Dialog.Backdrop />
        <Dialog.Positioner>
          <Dialog.Content>
            <Dialog.Header flexDirection="column" alignItems="flex-start" gap="1">
              <Text fontSize="xs" fontWeight="bold" color="brand.fg" textTransform="uppercase" letterSpacing="wider">
                {`Passo ${step + 1} de ${count}`}
              </Text>
              <Dialog.Title>{current.title}</Dialog.Title>
            </Dialog.Header>
            <Dialog.CloseTrigger asChild>
              <CloseButton size="sm" aria-label="Fechar" />
            </Dialog.CloseTrigger>
            <Dialog.Body>
              <Stack gap="4">
                <Flex gap="1">
                  {AGT_GUIDE_STEPS.map((_, i) => (
                    <Box
                      key={i}
                      as="button"
                      flex="1"
                      h="1.5"
                      borderRadius="full"
                      bg={i <= step ? "brand.solid" : "bg.emphasized"}
                      aria-label={`Ir para o passo ${i + 1}`}
                      onClick={() => setStep(i)}
                    />
                  ))}
                </Flex>
                {current.sketch}
                <Text color="fg.muted">{current.body}</Text>
                {step === 0 && (
                  <Box>
                    <Button asChild variant="outline" colorPalette="brand" size="sm">
                      <Link href={AGT_PORTAL_URL + "/auth"} target="_blank" rel="noopener noreferrer">
                        <LogIn size={16} /> Abrir o Portal do Contribuinte <ExternalLink size={14} />
                      </Link>
                    </Button>
                  </Box>
                )}
                {step === count - 1 && (
                  <Box p="3" borderRadius="l2" bg="bg.warning" color="fg.warning" fontSize="sm">
                    A chave privada assina as facturas em nome da empresa. Não a envie por email nem WhatsApp e não a partilhe com ninguém fora do Zuvarento.
                  </Box>
                )}
              </Stack>
            </Dialog.Body>
            <Dialog.Footer justifyContent="space-between">
              <Button variant="ghost" disabled={step === 0} onClick={() => setStep((s) => Math.max(0, s - 1))}>
                <ArrowLeft size={16} /> Anterior
              </Button>
              {step < count - 1 ? (
                <Button colorPalette="brand" onClick={() => setStep((s) => s + 1)}>
                  Seguinte <ArrowRight size={16} />
                </Button>
              ) : (
                <Button colorPalette="brand" onClick={onClose}>
                  Já tenho a chave
                </Button>
              )}
            </Dialog.Footer>
          </Dialog.Content>
        </Dialog.Positioner>
      </Portal>
    </Dialog.Root>
  );
}
