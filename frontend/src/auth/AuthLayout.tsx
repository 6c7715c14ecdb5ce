// The frame of the sign-in screens: the form on the left, the tax-authority notice and a sample receipt on the right.
import { Alert, Box, Flex, Grid, Heading, Image, Link, Stack, Text } from "@chakra-ui/react";
import type { ReactNode } from "react";
import { Link as RouterLink } from "react-router";
import { formatKz } from "../domain/format";
import { Logo } from "../shell/widgets/Logo";
import { ColorModeButton } from "../shell/widgets/ColorModeButton";

const certificate = (import.meta.env.VITE_AGT_CERTIFICATE as string | undefined)?.trim() || "000/AGT/2026";
export const CERTIFICATION_TEXT = `Software certificado AGT nº ${certificate} · Comunicado via Lirapont Factura`;

const POINTS = [
  "Factura-Recibo, Factura e Pró-forma com o seu logótipo",
  "Registo na AGT e estado de cada documento",
  "IVA do mês calculado sozinho",
  "Chaves guardadas cifradas, nunca no navegador",
];

export function DefaultAuthFooter() {
  return (
    <>
      Ao continuar aceita os{" "}
      <Link asChild>
        <RouterLink to="/termos">Termos</RouterLink>
      </Link>{" "}
      e a{" "}
      <Link asChild>
        <RouterLink to="/privacidade">Política de privacidade</RouterLink>
      </Link>
      .
    </>
  );
}

export interface AuthLayoutProps {
  title: ReactNode;
  subtitle?: ReactNode;
  children: ReactNode;
  /** `null` shows no footer; absent shows the default one. */
  footer?: ReactNode | null;
}

export function AuthLayout({ title, subtitle, children, footer }: AuthLayoutProps) {
  const shownFooter = footer === undefined ? <DefaultAuthFooter /> : footer;
  return (
    <Grid templateColumns={{ base: "1fr", lg: "1fr 1fr" }} minH="100vh">
      <Flex direction="column" p={{ base: "5", md: "8" }} gap="6">
        <Flex justify="space-between" align="center">
          <Link asChild aria-label="zuvarento, página inicial">
            <RouterLink to="/">
              <Logo size={30} />
            </RouterLink>
          </Link>
          <ColorModeButton />
        </Flex>
        <Flex flex="1" align="center" justify="center">
          <Stack w="full" maxW="sm" gap="5">
            <Stack gap="1">
              <Heading as="h1" size="2xl">
                {title}
              </Heading>
              {subtitle && <Text color="fg.muted">{subtitle}</Text>}
            </Stack>
            {children}
          </Stack>
        </Flex>
        {shownFooter && (
          <Text fontSize="sm" textAlign="center" color="fg.muted">
            {shownFooter}
          </Text>
        )}
      </Flex>
      <Box display={{ base: "none", lg: "flex" }} bg="bg.canvas" borderLeftWidth="1px" p="10" flexDirection="column" justifyContent="center" gap="6">
        <Text fontSize="xs" fontWeight="bold" textTransform="uppercase" letterSpacing="wider" color="brand.fg">
          Aviso AGT
        </Text>
        <Heading size="xl">Até 1 de Janeiro de 2027, todas as empresas dos regimes Geral e Simplificado passam a facturar electronicamente.</Heading>
        <Stack as="ol" gap="2" listStyleType="none">
          {POINTS.map((p, i) => (
            <Flex as="li" key={p} gap="3">
              <Text fontFamily="mono" color="fg.muted">
                {String(i + 1).padStart(2, "0")}
              </Text>
              <Text>{p}</Text>
            </Flex>
          ))}
        </Stack>
        <SampleReceipt />
      </Box>
    </Grid>
  );
}

const LINES = [
  { d: "Arroz agulha 25 kg", q: 2, p: 18500 },
  { d: "Óleo de soja 5 L", q: 3, p: 7200 },
  { d: "Açúcar 1 kg", q: 10, p: 750 },
];

const Rule = () => <Box borderTopWidth="1px" borderStyle="dashed" my="2" />;
const Row = ({ l, r, bold }: { l: ReactNode; r: ReactNode; bold?: boolean }) => (
  <Flex justify="space-between" fontWeight={bold ? "bold" : undefined}>
    <span>{l}</span>
    <span>{r}</span>
  </Flex>
);

export function SampleReceipt() {
  const base = LINES.reduce((s, l) => s + l.q * l.p, 0);
  const vat = Math.round(base * 14) / 100;
  return (
    <Box className="perforated" position="relative" bg="white" color="gray.800" p="5" maxW="22rem" fontFamily="mono" fontSize="xs" boxShadow="md" css={{ fontVariantNumeric: "tabular-nums" }}>
      <Box
        position="absolute"
        top="3"
        right="3"
        borderWidth="2px"
        // the paper is white in both modes: a dark green on it, never the mode's own
        borderColor="brand.700"
        color="brand.700"
        px="2"
        textAlign="center"
        fontWeight="bold"
        transform="rotate(-8deg)"
      >
        <Box animationName="scale-in, fade-in" animationDuration="0.45s" animationDelay="0.6s" animationFillMode="both">
          <div>Registado</div>
          <div>na AGT</div>
        </Box>
      </Box>
      <Text fontWeight="bold">Kianda Comércio, Lda</Text>
      <Text>NIF 5417000000</Text>
      <Text>Talatona, Luanda</Text>
      <Rule />
      <Text fontWeight="bold">FACTURA-RECIBO</Text>
      <Text>FR FR4526S11842N/7</Text>
      <Text>Cliente: Consumidor final · NIF 999999999</Text>
      <Text>Loja do Kinaxixi · Caixa 1 · Operador: Ana</Text>
      <Rule />
      {LINES.map((l) => (
        <Box key={l.d}>
          <Text>{l.d}</Text>
          <Row l={`${l.q} × ${formatKz(l.p)}`} r={formatKz(l.q * l.p)} />
        </Box>
      ))}
      <Rule />
      <Row l="Base tributável" r={formatKz(base)} />
      <Row l="IVA 14%" r={formatKz(vat)} />
      <Row l="TOTAL" r={formatKz(base + vat)} bold />
      <Row l="Pago por" r="Multicaixa Express" />
      <Row l="Stock" r="actualizado" />
      <Rule />
      <Flex gap="3" align="center">
        <Text flex="1" fontSize="2xs">
          {CERTIFICATION_TEXT}
        </Text>
        <Image src="/img/qr-exemplo.svg" width="72px" height="72px" alt="Código QR de exemplo" />
      </Flex>
      <Text textAlign="center" mt="2" fontWeight="bold">
        DOCUMENTO DE EXEMPLO
      </Text>
    </Box>
  );
}

/** The screen's error; `id` lets the fields it is about point to it. */
/** What a field says while the screen's error is about it: invalid, described by the error. */
export function errorFieldProps(error: string | null | undefined, errorId: string) {
  return error ? { "aria-invalid": true, "aria-describedby": errorId } : {};
}

export function AuthErrorAlert({ message, id }: { message?: string | null; id?: string }) {
  if (!message) return null;
  return (
    <Alert.Root status="error" role="alert" id={id}>
      <Alert.Indicator />
      <Alert.Title>{message}</Alert.Title>
    </Alert.Root>
  );
}
