// `/posto`: the station's roster and PIN pad, and the staff sign-in with tax id, user name and password.
import { Box, Button, Circle, Container, Field, Flex, Heading, Input, Link, SimpleGrid, Spinner, Stack, Text } from "@chakra-ui/react";
import { ArrowLeft, MonitorX, RotateCw } from "lucide-react";
import { useCallback, useEffect, useId, useState } from "react";
import { Link as RouterLink, Navigate, useNavigate } from "react-router";
import {
  clearStationDevice,
  POSTO_IDLE_KEY,
  readStationDevice,
  saveStationDevice,
  type SessionTokens,
  type StationDevice,
  type StationRoster,
} from "../../core/session";
import { landingRoute } from "../../shell/access/rules";
import { initials } from "../../domain/format";
import { completeSignIn, useAuthStore } from "../../shell/stores/auth";
import { Logo } from "../../shell/widgets/Logo";
import { errorText } from "../messages";
import { PasswordInput } from "../../shell/widgets/PasswordInput";
import { PinPad, PIN_MIN } from "./PinPad";
import { stationAuth, StationAuthError } from "./stationAuth";
import { FieldLabel } from "../../shell/widgets/FieldLabel";

export const NO_STATION_SUPPORT_TEXT =
  "O servidor ainda não aceita postos de venda. Entre com o email e a palavra-passe da empresa, ou tente mais tarde.";

type Member = StationRoster["staff"][number];

export function StationShell({ children }: { children: React.ReactNode }) {
  return (
    <Box minH="100vh" bg="bg.canvas">
      <Container maxW="3xl" py="6">
        <Flex justify="space-between" align="center" mb="8">
          <Logo size={30} />
          <Link asChild fontSize="sm">
            <RouterLink to="/entrar">Sou o dono da empresa</RouterLink>
          </Link>
        </Flex>
        {children}
      </Container>
    </Box>
  );
}

function rosterErrorOf(error: unknown): string {
  if (error instanceof StationAuthError && error.code === "NOT_FOUND") return NO_STATION_SUPPORT_TEXT;
  return errorText(error);
}

function storeIdle(minutes: unknown) {
  try {
    localStorage.setItem(POSTO_IDLE_KEY, String(minutes ?? ""));
  } catch {
    /* storage refused: the idle guard keeps its default */
  }
}

export default function StationSignIn() {
  const user = useAuthStore((s) => s.user);
  const signOut = useAuthStore((s) => s.signOut);
  const navigate = useNavigate();
  const [device, setDevice] = useState<StationDevice | null>(() => readStationDevice());
  const [roster, setRoster] = useState<StationRoster | null>(null);
  const [rosterError, setRosterError] = useState<string | null>(null);
  const [member, setMember] = useState<Member | null>(null);
  const [pin, setPin] = useState("");
  const [pinError, setPinError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [passwordForm, setPasswordForm] = useState(false);
  const [retry, setRetry] = useState(0);
  const pinErrorId = useId();

  const deviceKey = device ? `${device.tenantId}/${device.postoId}/${device.secret}` : "";

  useEffect(() => {
    if (!device) return;
    let live = true;
    setRoster(null);
    stationAuth.roster(device).then(
      (answer) => {
        if (!live) return;
        setRosterError(null);
        setRoster(answer);
        storeIdle(answer?.store?.idleMinutes);
        const storeName = answer?.store?.name ?? device.storeName;
        const postoName = answer?.posto?.name ?? device.postoName;
        if (storeName !== device.storeName || postoName !== device.postoName) {
          const renamed = { ...device, storeName, postoName };
          saveStationDevice(renamed);
          setDevice(renamed);
        }
      },
      (error) => {
        if (!live) return;
        if (error instanceof StationAuthError && error.code === "POSTO_NOT_REGISTERED") {
          clearStationDevice();
          setDevice(null);
        }
        setRosterError(rosterErrorOf(error));
      },
    );
    return () => {
      live = false;
    };
    // Renaming the record must not fetch the roster again: only credentials and retries do.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [deviceKey, retry]);

  const finish = useCallback(
    async (tokens: SessionTokens) => {
      const profile = await completeSignIn(tokens);
      navigate(landingRoute(profile.access), { replace: true });
    },
    [navigate],
  );

  const submitPin = async () => {
    if (!device || !member || pin.length < PIN_MIN) return;
    setBusy(true);
    setPinError(null);
    try {
      await finish(await stationAuth.pin(device, member.id, pin));
    } catch (error) {
      setPin("");
      setPinError(errorText(error));
      setBusy(false);
    }
  };

  if (user && user.kind === "member") return <Navigate to={landingRoute(user.access)} replace />;

  if (user) {
    return (
      <StationShell>
        <Stack gap="4" align="flex-start">
          <Heading size="lg">{"Sessão aberta como " + (user.name || user.email)}</Heading>
          <Text color="fg.muted">{`Para os funcionários entrarem neste ${device ? "posto" : "aparelho"}, termine primeiro a sua sessão.`}</Text>
          <Flex gap="3" wrap="wrap">
            <Button asChild variant="outline">
              <RouterLink to="/app">Voltar à área da empresa</RouterLink>
            </Button>
            <Button colorPalette="brand" onClick={() => signOut()}>
              Terminar sessão e abrir o posto
            </Button>
          </Flex>
        </Stack>
      </StationShell>
    );
  }

  if (!device || passwordForm) {
    return (
      <StationShell>
        <Stack gap="5" maxW="sm" mx="auto">
          {device ? (
            <Box>
              <Button variant="ghost" size="sm" onClick={() => setPasswordForm(false)}>
                <ArrowLeft size={16} /> Voltar ao posto
              </Button>
            </Box>
          ) : (
            <Stack gap="2" align="center" textAlign="center">
              <MonitorX size={36} aria-hidden />
              <Heading size="lg">Este aparelho não é um posto</Heading>
              <Text color="fg.muted">
                {rosterError ?? "O responsável regista-o em Lojas e postos. Entretanto, se tem palavra-passe, entre com o NIF da empresa."}
              </Text>
            </Stack>
          )}
          <StaffPasswordForm onTokens={finish} />
        </Stack>
      </StationShell>
    );
  }

  return (
    <StationShell>
      <Stack gap="6">
        <Stack gap="0">
          <Text fontSize="sm" color="fg.muted">
            {roster?.company?.name ?? ""}
          </Text>
          <Heading size="xl">{`${device.storeName} · ${device.postoName}`}</Heading>
        </Stack>
        {rosterError ? (
          <Stack gap="3" align="flex-start">
            <Text color="fg.error">{rosterError}</Text>
            <Flex gap="3" wrap="wrap">
              <Button
                variant="outline"
                onClick={() => {
                  setRosterError(null);
                  setRetry((r) => r + 1);
                }}
              >
                <RotateCw size={16} /> Tentar de novo
              </Button>
              <Button asChild variant="ghost">
                <RouterLink to="/entrar">Entrar como dono da empresa</RouterLink>
              </Button>
            </Flex>
          </Stack>
        ) : !roster ? (
          <Flex justify="center" py="10">
            <Spinner size="lg" />
          </Flex>
        ) : member ? (
          <Stack gap="3" align="center">
            <Box alignSelf="flex-start">
              <Button
                variant="ghost"
                size="sm"
                onClick={() => {
                  setMember(null);
                  setPin("");
                  setPinError(null);
                }}
              >
                <ArrowLeft size={16} /> Outro funcionário
              </Button>
            </Box>
            <Text fontWeight="bold" fontSize="lg">
              {member.name}
            </Text>
            <Text color="fg.muted">{`${member.roleLabel} · escreva o seu PIN`}</Text>
            <PinPad value={pin} onChange={setPin} onSubmit={submitPin} busy={busy} errorId={pinError ? pinErrorId : undefined} />
            {pinError && (
              <Text color="fg.error" role="alert" id={pinErrorId}>
                {pinError}
              </Text>
            )}
          </Stack>
        ) : (roster.staff ?? []).length === 0 ? (
          <Text color="fg.muted">Ainda não há funcionários com PIN nesta loja. O responsável cria-os em Funcionários.</Text>
        ) : (
          <SimpleGrid columns={{ base: 2, md: 4 }} gap="3">
            {roster.staff.map((m, i) => (
              // the first member takes the focus: Tab and Enter choose without the mouse
              <Button key={m.id} autoFocus={i === 0} variant="outline" h="auto" py="4" flexDirection="column" gap="2" onClick={() => setMember(m)}>
                <Circle size="12" bg="brand.subtle" color="brand.fg" fontWeight="bold">
                  {initials(m.name)}
                </Circle>
                <Text truncate maxW="full">
                  {m.name}
                </Text>
                <Text fontSize="xs" color="fg.muted">
                  {m.roleLabel}
                </Text>
              </Button>
            ))}
          </SimpleGrid>
        )}
        <Box textAlign="center">
          <Link as="button" fontSize="sm" onClick={() => setPasswordForm(true)}>
            Entrar com utilizador e palavra-passe
          </Link>
        </Box>
      </Stack>
    </StationShell>
  );
}

export function StaffPasswordForm({ onTokens }: { onTokens: (tokens: SessionTokens) => Promise<void> }) {
  const [nif, setNif] = useState("");
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const errorId = useId();
  const invalid = error ? { "aria-invalid": true, "aria-describedby": errorId } : {};
  const submit = async (e: React.FormEvent) => {
    e.preventDefault();
    setBusy(true);
    setError(null);
    try {
      await onTokens(await stationAuth.password(nif.trim(), username.trim(), password));
    } catch (err) {
      setError(errorText(err));
      setBusy(false);
    }
  };
  return (
    <form onSubmit={submit}>
      <Stack gap="4">
        <Field.Root required>
          <FieldLabel required>NIF da empresa</FieldLabel>
          <Input inputMode="numeric" fontFamily="mono" required autoFocus value={nif} onChange={(e) => setNif(e.target.value)} {...invalid} />
        </Field.Root>
        <Field.Root required>
          <FieldLabel required>Utilizador</FieldLabel>
          <Input autoCapitalize="none" autoCorrect="off" fontFamily="mono" required value={username} onChange={(e) => setUsername(e.target.value.toLowerCase())} {...invalid} />
        </Field.Root>
        <Field.Root required>
          <FieldLabel required>Palavra-passe</FieldLabel>
          <PasswordInput autoComplete="current-password" required value={password} onChange={(e) => setPassword(e.target.value)} {...invalid} />
        </Field.Root>
        {error && (
          <Text color="fg.error" role="alert" id={errorId}>
            {error}
          </Text>
        )}
        <Button type="submit" colorPalette="brand" loading={busy}>
          Entrar
        </Button>
      </Stack>
    </form>
  );
}
