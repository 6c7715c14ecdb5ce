// `/app/comecar`: creates the company, then takes its logo and its tax-authority key or the internal mode.
import { Alert, Box, Button, Circle, Container, Field, Flex, Heading, Input, Stack, Text } from "@chakra-ui/react";
import { ArrowRight, Building2, Check, ImageIcon, KeyRound, PartyPopper } from "lucide-react";
import { useEffect, useState } from "react";
import { Link as RouterLink, useNavigate } from "react-router";
import { tenantApi } from "../../core/api/endpoints/tenant";
import { EMPTY_COMPANY, type CompanyInfo, type Tenant } from "../../core/session";
import { normalizeNifFor, TAXPAYER_TYPES, type TaxpayerType } from "../../domain/taxpayer";
import { useAuthStore } from "../../shell/stores/auth";
import { useTenant } from "../../shell/stores/tenant";
import { EmptyState } from "../../shell/widgets/display";
import { Loader } from "../../shell/widgets/Loader";
import { Logo } from "../../shell/widgets/Logo";
import { FieldLabel } from "../../shell/widgets/FieldLabel";
import { SelectField } from "../../shell/widgets/SelectField";
import { CompanyFields } from "../../company/CompanyFields";
import { isCompanyDetailsValid } from "../../company/details";
import { FeKeyForm } from "../../company/FeKeyForm";
import { LogoUpload } from "../../company/LogoUpload";
import { ColorModeButton } from "../../shell/widgets/ColorModeButton";
import { errorText } from "../messages";

export const ONBOARDING_STEPS = [
  { title: "Empresa", icon: Building2 },
  { title: "Logótipo", icon: ImageIcon },
  { title: "Chave AGT", icon: KeyRound },
  { title: "Pronto", icon: PartyPopper },
] as const;

/** 0-based step that the company record implies, so a returning user resumes where the company stands. */
export function impliedStep(tenant: Tenant | null): number {
  if (!tenant) return 0;
  if (!tenant.hasLogo) return 1;
  if (!tenant.fe?.configured) return 2;
  return 3;
}

/** Whether the tax id field shows its error: wrong shape, and left once or typed to full length. */
export function nifErrorShown(nif: string, type: TaxpayerType, touched: boolean): boolean {
  const info = TAXPAYER_TYPES[type];
  return nif !== "" && !info.re.test(nif) && (touched || nif.length >= info.maxLength);
}

const TYPE_OPTIONS = (Object.keys(TAXPAYER_TYPES) as TaxpayerType[]).map((t) => ({ value: t, label: TAXPAYER_TYPES[t].option }));

export default function Onboarding() {
  const navigate = useNavigate();
  const signOut = useAuthStore((s) => s.signOut);
  const { tenant, loaded, error, load, set } = useTenant();
  const [chosen, setChosen] = useState<number | null>(null);
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    if (!useTenant.getState().loaded) void load().catch(() => undefined);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [attempt]);

  // A failed load would otherwise leave the spinner up for good.
  if (!loaded && error) {
    return (
      <EmptyState
        title="Não foi possível carregar a sua empresa"
        description={error}
        action={
          <Button colorPalette="brand" borderRadius="full" onClick={() => setAttempt((a) => a + 1)}>
            Tentar de novo
          </Button>
        }
      />
    );
  }
  if (!loaded) return <Loader />;
  const step = chosen ?? impliedStep(tenant);
  const patch = (change: Partial<Tenant>) => {
    const current = useTenant.getState().tenant;
    if (current) set({ ...current, ...change });
  };

  return (
    <Box minH="100vh" bg="bg.canvas">
      <Container maxW="3xl" py="6">
        <Flex justify="space-between" align="center" mb="8">
          <Logo size={28} />
          <Flex gap="2" align="center">
            <ColorModeButton />
            <Button
              variant="ghost"
              size="sm"
              onClick={() => {
                signOut();
                navigate("/entrar", { replace: true });
              }}
            >
              Sair
            </Button>
          </Flex>
        </Flex>
        <Heading size="2xl">Vamos preparar a sua empresa</Heading>
        <Text color="fg.muted" mb="6">
          Quatro passos. Só o primeiro é obrigatório para começar.
        </Text>
        <StepIndicator current={step} />
        <Box key={step} mt="6" p={{ base: "5", md: "8" }} bg="bg.panel" borderRadius="l3" borderWidth="1px" animationName="slide-from-bottom, fade-in" animationDuration="moderate">
          {step === 0 && <CompanyStep onCreated={() => setChosen(1)} />}
          {step === 1 && tenant && (
            <LogoStep
              tenant={tenant}
              onUpload={async (file) => {
                const { logoUrl } = await tenantApi.uploadLogo(file);
                patch({ hasLogo: true, logoUrl });
              }}
              onNext={() => setChosen(2)}
            />
          )}
          {step === 2 && (
            <KeyStep
              onKey={async (key) => {
                await tenantApi.setFeKey(key);
                patch({ fe: { configured: true, updatedAt: new Date().toISOString() } });
                setChosen(3);
              }}
              onInternal={async () => {
                try {
                  await tenantApi.setFeMode("interno");
                } catch {
                  return;
                }
                patch({ feMode: "interno" });
                setChosen(3);
              }}
              onLater={() => setChosen(3)}
            />
          )}
          {step === 3 && <DoneStep tenant={tenant} />}
        </Box>
      </Container>
    </Box>
  );
}

function StepIndicator({ current }: { current: number }) {
  return (
    <Flex as="ol" gap="2" listStyleType="none" aria-label="Passos">
      {ONBOARDING_STEPS.map((s, i) => {
        const Icon = s.icon;
        const state = i < current ? "complete" : i === current ? "current" : "upcoming";
        return (
          <Flex as="li" key={s.title} flex="1" align="center" gap="2" aria-current={i === current ? "step" : undefined} data-state={state}>
            <Circle size="8" bg={i <= current ? "brand.solid" : "bg.emphasized"} color={i <= current ? "brand.contrast" : "fg.muted"}>
              {i < current ? <Check size={16} /> : <Icon size={16} />}
            </Circle>
            <Text display={{ base: "none", md: "block" }} fontSize="sm" fontWeight={i === current ? "bold" : "normal"}>
              {s.title}
            </Text>
          </Flex>
        );
      })}
    </Flex>
  );
}

function CompanyStep({ onCreated }: { onCreated: () => void }) {
  const set = useTenant((s) => s.set);
  const [type, setType] = useState<TaxpayerType>("colectiva");
  const [nif, setNif] = useState("");
  const [touched, setTouched] = useState(false);
  const [company, setCompany] = useState<CompanyInfo>({ ...EMPTY_COMPANY });
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const info = TAXPAYER_TYPES[type];
  const nifBad = nifErrorShown(nif, type, touched);

  const submit = async (e: React.FormEvent) => {
    e.preventDefault();
    if (!info.re.test(nif)) {
      setTouched(true);
      return;
    }
    setBusy(true);
    setError(null);
    try {
      const { tenant } = await tenantApi.create({ nif, taxpayerType: type, company });
      set(tenant);
      const { user, setUser } = useAuthStore.getState();
      if (user) setUser({ ...user, tenantId: tenant.id });
      onCreated();
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusy(false);
    }
  };

  return (
    <form onSubmit={submit}>
      <Stack gap="5">
        <Heading size="lg">Dados fiscais</Heading>
        <Text color="fg.muted">
          Estes dados aparecem como emitente em todas as suas facturas. Confirme o NIF com cuidado: não pode ser alterado depois.
        </Text>
        {error && (
          <Alert.Root status="error" role="alert">
            <Alert.Indicator />
            <Alert.Title>{error}</Alert.Title>
          </Alert.Root>
        )}
        <Field.Root required>
          <FieldLabel required>Tipo de contribuinte</FieldLabel>
          <SelectField
            value={type}
            options={TYPE_OPTIONS}
            aria-label="Tipo de contribuinte"
            onChange={(v) => {
              if (v !== "colectiva" && v !== "singular") return;
              setType(v);
              setNif((n) => normalizeNifFor(n, v));
              setTouched(false);
            }}
          />
        </Field.Root>
        <Field.Root required invalid={nifBad}>
          <FieldLabel required>{info.nifLabel}</FieldLabel>
          <Input
            fontFamily="mono"
            textTransform="uppercase"
            placeholder={info.nifPlaceholder}
            // No maxLength: a pasted id with blanks or dashes would be cut before it is cleaned;
            // normalizeNifFor keeps the type's length.
            inputMode={type === "colectiva" ? "numeric" : "text"}
            value={nif}
            onChange={(e) => setNif(normalizeNifFor(e.target.value, type))}
            onBlur={() => setTouched(true)}
          />
          {nifBad ? <Field.ErrorText>{info.error}</Field.ErrorText> : <Field.HelperText>{info.nifHelp}</Field.HelperText>}
        </Field.Root>
        <CompanyFields value={company} onChange={setCompany} taxpayerType={type} />
        <Box>
          <Button type="submit" colorPalette="brand" disabled={!isCompanyDetailsValid(company)} loading={busy}>
            Registar empresa <ArrowRight size={16} />
          </Button>
        </Box>
      </Stack>
    </form>
  );
}

function LogoStep({ tenant, onUpload, onNext }: { tenant: Tenant; onUpload: (file: File) => Promise<void>; onNext: () => void }) {
  return (
    <Stack gap="5">
      <Heading size="lg">Logótipo</Heading>
      <Text color="fg.muted">É impresso no topo de cada documento. Pode adicionar mais tarde.</Text>
      <LogoUpload currentUrl={tenant.logoUrl} hasLogo={tenant.hasLogo} onUpload={onUpload} />
      <Flex gap="3" justify="flex-end">
        <Button variant="ghost" onClick={onNext}>
          Saltar
        </Button>
        <Button colorPalette="brand" onClick={onNext}>
          Continuar <ArrowRight size={16} />
        </Button>
      </Flex>
    </Stack>
  );
}

function KeyStep({ onKey, onInternal, onLater }: { onKey: (key: string) => Promise<void>; onInternal: () => Promise<void>; onLater: () => void }) {
  const [internalBusy, setInternalBusy] = useState(false);
  return (
    <Stack gap="5">
      <Heading size="lg">Chave privada da AGT</Heading>
      <Text color="fg.muted">
        Necessária para emitir Facturas-Recibo e Facturas. Sem ela pode emitir pró-formas. Se não a tem à mão, salte este passo e configure-a depois em «Empresa e AGT».
      </Text>
      <FeKeyForm onSubmit={onKey} submitLabel="Activar facturação electrónica" />
      <Flex gap="3" justify="flex-end" wrap="wrap">
        <Button variant="ghost" onClick={onLater}>
          Fazer isto mais tarde
        </Button>
        <Button
          variant="outline"
          loading={internalBusy}
          onClick={async () => {
            setInternalBusy(true);
            try {
              await onInternal();
            } finally {
              setInternalBusy(false);
            }
          }}
        >
          Só emitir facturas, sem AGT
        </Button>
      </Flex>
    </Stack>
  );
}

export function doneText(tenant: Tenant | null): string {
  if (tenant?.feMode === "interno") {
    return "Vai emitir sem AGT: as facturas são documentos internos, sem validade fiscal. Pode mudar em «Empresa e AGT».";
  }
  if (tenant?.fe?.configured) return "A facturação electrónica está activa. Já pode emitir a sua primeira Factura-Recibo.";
  return "Já pode emitir pró-formas. Active a chave AGT quando quiser emitir documentos fiscais.";
}

function DoneStep({ tenant }: { tenant: Tenant | null }) {
  return (
    <Stack gap="5" align="center" textAlign="center">
      <Circle size="16" bg="brand.solid" color="brand.contrast" animationName="scale-in, fade-in" animationDuration="slow">
        <Check size={32} />
      </Circle>
      <Heading size="xl">{`Tudo pronto, ${tenant?.company?.name ?? ""}!`}</Heading>
      <Text color="fg.muted">{doneText(tenant)}</Text>
      <Flex gap="3" wrap="wrap" justify="center">
        <Button asChild colorPalette="brand">
          <RouterLink to="/app/documentos/novo">
            Emitir o primeiro documento <ArrowRight size={16} />
          </RouterLink>
        </Button>
        <Button asChild variant="outline">
          <RouterLink to="/app">Ir para o painel</RouterLink>
        </Button>
      </Flex>
    </Stack>
  );
}
