// `/auth/*`: the landing screen of the e-mailed links (address confirmation, new password).
import { Alert, Button, Field, Spinner, Stack, Text } from "@chakra-ui/react";
import { useEffect, useState } from "react";
import { Link as RouterLink, useSearchParams } from "react-router";
import { publicApi } from "../core/api/endpoints/misc";
import { AuthErrorAlert, AuthLayout } from "./AuthLayout";
import { errorText } from "./messages";
import { PasswordInput } from "../shell/widgets/PasswordInput";

export const INCOMPLETE_LINK_TEXT = "Este link não está completo. Abra-o de novo a partir do email.";
const MODES = ["verifyEmail", "resetPassword"] as const;
type Mode = (typeof MODES)[number];
type Answer = { email: string; done: boolean };

export function isCompleteLink(mode: string | null, oobCode: string | null): mode is Mode {
  return (MODES as readonly string[]).includes(mode ?? "") && (oobCode ?? "").length > 10;
}

// One check per link for the page's life: a code is spent by its first check.
const checks = new Map<string, Promise<Answer>>();
export function checkLink(mode: Mode, oobCode: string): Promise<Answer> {
  const key = mode + "\n" + oobCode;
  let run = checks.get(key);
  if (!run) {
    run = publicApi.authAction({ mode, oobCode }).then((a) => ({ email: typeof a?.email === "string" ? a.email : "", done: a?.done === true }));
    checks.set(key, run);
  }
  return run;
}

type State = { phase: "loading" | "ready" | "done" | "error"; email: string; error: string | null };

const signInTo = (email: string) => (email ? "/entrar?email=" + encodeURIComponent(email) : "/entrar");

export default function AuthAction() {
  const [params] = useSearchParams();
  const mode = params.get("mode");
  const oobCode = params.get("oobCode");
  const complete = isCompleteLink(mode, oobCode);
  const [state, setState] = useState<State>(() =>
    complete ? { phase: "loading", email: "", error: null } : { phase: "error", email: "", error: INCOMPLETE_LINK_TEXT },
  );

  useEffect(() => {
    if (!isCompleteLink(mode, oobCode)) {
      setState({ phase: "error", email: "", error: INCOMPLETE_LINK_TEXT });
      return;
    }
    let live = true;
    setState({ phase: "loading", email: "", error: null });
    checkLink(mode, oobCode!).then(
      (a) => live && setState({ phase: a.done ? "done" : "ready", email: a.email, error: null }),
      (e) => live && setState({ phase: "error", email: "", error: errorText(e) }),
    );
    return () => {
      live = false;
    };
  }, [mode, oobCode]);

  if (mode === "resetPassword" && complete) return <ResetPasswordView oobCode={oobCode!} state={state} setState={setState} />;
  return <VerifyEmailView state={state} />;
}

function VerifyEmailView({ state }: { state: State }) {
  const { phase, email, error } = state;
  const title = phase === "done" ? "Email confirmado" : phase === "error" ? "Não foi possível confirmar" : "A confirmar o seu email";
  const subtitle = phase === "done" ? "A sua conta está activa. Já pode entrar e começar a facturar." : phase === "error" ? error : "Só um momento.";
  return (
    <AuthLayout title={title} subtitle={subtitle} footer={null}>
      {phase === "loading" && <Spinner />}
      {phase === "done" && (
        <Stack gap="4">
          <Alert.Root status="success">
            <Alert.Indicator />
            <Alert.Title>{email ? `${email} confirmado.` : "Email confirmado."}</Alert.Title>
          </Alert.Root>
          <Button asChild colorPalette="brand">
            <RouterLink to={signInTo(email)}>Entrar no Zuvarento</RouterLink>
          </Button>
        </Stack>
      )}
      {phase === "error" && (
        <Stack gap="4">
          <Text color="fg.muted">Se já confirmou antes, basta entrar. Caso contrário, ao tentar entrar enviamos-lhe um link novo.</Text>
          <Button asChild colorPalette="brand">
            <RouterLink to="/entrar">Ir para entrar</RouterLink>
          </Button>
        </Stack>
      )}
    </AuthLayout>
  );
}

function ResetPasswordView({ oobCode, state, setState }: { oobCode: string; state: State; setState: (s: State) => void }) {
  const { phase, email, error } = state;
  const [password, setPassword] = useState("");
  const [again, setAgain] = useState("");
  const [busy, setBusy] = useState(false);
  const [formError, setFormError] = useState<string | null>(null);
  const title = phase === "done" ? "Palavra-passe alterada" : phase === "error" ? "Link inválido" : "Nova palavra-passe";
  const subtitle =
    phase === "done" ? "Já pode entrar com a nova palavra-passe." : phase === "error" ? error : email ? `Escolha uma nova palavra-passe para ${email}.` : "Só um momento.";

  const submit = async (e: React.FormEvent) => {
    e.preventDefault();
    if (password.length < 8) return setFormError("A palavra-passe deve ter pelo menos 8 caracteres.");
    if (password !== again) return setFormError("As palavras-passe não coincidem.");
    setFormError(null);
    setBusy(true);
    try {
      const answer = await publicApi.authAction({ mode: "resetPassword", oobCode, newPassword: password });
      setState({ phase: "done", email: typeof answer?.email === "string" && answer.email ? answer.email : email, error: null });
    } catch (err) {
      setFormError(errorText(err));
    } finally {
      setBusy(false);
    }
  };

  return (
    <AuthLayout title={title} subtitle={subtitle} footer={null}>
      {phase === "loading" && <Spinner />}
      {phase === "ready" && (
        <form onSubmit={submit} noValidate>
          <Stack gap="4">
            <AuthErrorAlert message={formError} />
            <Field.Root required>
              <Field.Label>Nova palavra-passe</Field.Label>
              <PasswordInput autoComplete="new-password" autoFocus minLength={8} maxLength={128} required value={password} onChange={(e) => setPassword(e.target.value)} />
              <Field.HelperText>Pelo menos 8 caracteres.</Field.HelperText>
            </Field.Root>
            <Field.Root required>
              <Field.Label>Confirmar palavra-passe</Field.Label>
              <PasswordInput autoComplete="new-password" minLength={8} maxLength={128} required value={again} onChange={(e) => setAgain(e.target.value)} />
            </Field.Root>
            <Button type="submit" colorPalette="brand" loading={busy}>
              Guardar palavra-passe
            </Button>
          </Stack>
        </form>
      )}
      {phase === "done" && (
        <Stack gap="4">
          <Alert.Root status="success">
            <Alert.Indicator />
            <Alert.Title>Palavra-passe guardada.</Alert.Title>
          </Alert.Root>
          <Button asChild colorPalette="brand">
            <RouterLink to={signInTo(email)}>Entrar no Zuvarento</RouterLink>
          </Button>
        </Stack>
      )}
      {phase === "error" && (
        <Button asChild colorPalette="brand">
          <RouterLink to="/recuperar-senha">Pedir um link novo</RouterLink>
        </Button>
      )}
    </AuthLayout>
  );
}
