// "Portal da AGT": numbered shortcuts into the taxpayer portal, opened in the computer's browser.
// The program never talks to the portal and never asks for its password.
import { Badge, Box, Button, Flex, Heading, Link, SimpleGrid, Stack, Text } from "@chakra-ui/react";
import { ExternalLink, FileSearch, FileText, KeyRound, LayoutGrid, LogIn, ReceiptText } from "lucide-react";
import { useState, type ReactNode } from "react";
import { Link as RouterLink } from "react-router";
import { AGT_PORTAL_URL } from "../../core/config";
import { Card, PageHeader } from "../../shell/widgets";
import { AgtKeyGuide } from "../AgtKeyGuide";

export interface PortalCardData {
  title: string;
  icon: ReactNode;
  address: string;
  chips?: readonly string[];
  body: ReactNode;
  extra?: "key" | "documents";
}

export const AGT_PORTAL_CARDS: readonly PortalCardData[] = [
  {
    title: "Entrar no portal",
    icon: <LogIn />,
    address: AGT_PORTAL_URL + "/auth",
    body: "Inicie sessão com o NIF e a senha do Portal do Contribuinte. Sem conta, use «Registar» no próprio portal.",
  },
  {
    title: "Serviços gerais",
    icon: <LayoutGrid />,
    address: AGT_PORTAL_URL + "/",
    chips: ["Serviços gerais", "Facturação Electrónica", "Acessar"],
    body: "Na página inicial do portal, abra o separador «Serviços gerais» e o cartão «Facturação Electrónica».",
  },
  {
    title: "Facturação Electrónica",
    icon: <ReceiptText />,
    address: AGT_PORTAL_URL + "/facturacao-eletronica",
    chips: ["Aderir", "Emitir", "Verificar", "Consultar"],
    body: "Aqui adere à facturação electrónica (forma «Software», a que o Zuvarento usa), verifica uma factura ou abre «Consultar».",
  },
  {
    title: "Chave privada",
    icon: <KeyRound />,
    address: AGT_PORTAL_URL + "/facturacao-eletronica/consulta",
    chips: ["Consultar", "Detalhes da adesão", "Chave Privada"],
    body: "Em «Consultar», nos detalhes da adesão, copie a Chave Privada (não a Pública) e cole-a no Zuvarento, em Empresa e AGT.",
    extra: "key",
  },
  {
    title: "Documentos emitidos",
    icon: <FileSearch />,
    address: AGT_PORTAL_URL + "/facturacao-eletronica/consulta",
    chips: ["Consultar", "Documentos emitidos"],
    body: (
      <>
        {"A lista de tudo o que a AGT recebeu da empresa, incluindo o que emitiu no Zuvarento (origem "}
        <b>SOFTWARE</b>
        {"). O número de cada linha é o número AGT que aparece no documento e no PDF."}
      </>
    ),
    extra: "documents",
  },
];

const withoutScheme = (address: string) => address.replace(/^https?:\/\//, "");

export function PortalCard({ card, number, onGuide }: { card: PortalCardData; number: number; onGuide: () => void }) {
  return (
    <Card p="5">
      <Stack gap="3" h="full">
        <Flex justify="space-between" align="center">
          <Flex w="10" h="10" align="center" justify="center" borderRadius="l2" bg="brand.subtle" color="brand.fg">
            {card.icon}
          </Flex>
          <Text fontFamily="mono" color="fg.muted">
            {String(number).padStart(2, "0")}
          </Text>
        </Flex>
        <Heading size="sm">{card.title}</Heading>
        <Text fontSize="sm" color="fg.muted">
          {card.body}
        </Text>
        {card.chips && (
          <Flex gap="1" wrap="wrap" align="center" fontSize="xs">
            {card.chips.map((chip, i) => (
              <Flex key={chip} gap="1" align="center">
                {i > 0 && <Text as="span">→</Text>}
                <Badge variant="outline" size="sm">
                  {chip}
                </Badge>
              </Flex>
            ))}
          </Flex>
        )}
        <Text fontFamily="mono" fontSize="xs" color="fg.muted" truncate title={card.address}>
          {withoutScheme(card.address)}
        </Text>
        <Box mt="auto">
          <Button asChild size="sm" variant="outline" colorPalette="brand">
            <Link href={card.address} target="_blank" rel="noopener noreferrer">
              <ExternalLink /> Abrir no portal
            </Link>
          </Button>
        </Box>
        {card.extra === "key" && (
          <Flex gap="2">
            <Button size="sm" variant="ghost" onClick={onGuide}>
              Passo a passo
            </Button>
            <Button asChild size="sm" variant="ghost">
              <RouterLink to="/app/empresa">Colar a chave</RouterLink>
            </Button>
          </Flex>
        )}
        {card.extra === "documents" && (
          <Box>
            <Button asChild size="sm" variant="ghost">
              <RouterLink to="/app/documentos">
                <FileText /> Os meus documentos
              </RouterLink>
            </Button>
          </Box>
        )}
      </Stack>
    </Card>
  );
}

export default function AgtPortal() {
  const [guide, setGuide] = useState(false);
  return (
    <Box>
      <PageHeader
        icon={<ReceiptText />}
        title="Portal da AGT"
        description="Atalhos para o Portal do Contribuinte: entrar, a facturação electrónica, a chave privada e as facturas que a AGT recebeu."
        actions={
          <Button asChild colorPalette="brand">
            <Link href={AGT_PORTAL_URL + "/auth"} target="_blank" rel="noopener noreferrer">
              <LogIn /> Entrar no portal
            </Link>
          </Button>
        }
      />
      <SimpleGrid columns={{ base: 1, md: 2, xl: 3 }} gap="4">
        {AGT_PORTAL_CARDS.map((card, i) => (
          <PortalCard key={card.title} card={card} number={i + 1} onGuide={() => setGuide(true)} />
        ))}
      </SimpleGrid>
      <Text mt="4" fontSize="sm" color="fg.muted">
        O portal é da AGT e abre num separador novo. O Zuvarento nunca pede nem guarda a senha do Portal do Contribuinte.
      </Text>
      <AgtKeyGuide open={guide} onClose={() => setGuide(false)} />
    </Box>
  );
}
