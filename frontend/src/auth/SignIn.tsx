// `/entrar`: e-mail and password, Google, or an SMS code.
import { Alert, Box, Button, Field, Flex, Input, Link, Separator, Stack, Text } from "@chakra-ui/react";
import { useId, useState } from "react";
import { Link as RouterLink, useSearchParams } from "react-router";
import { SITE_URL } from "../core/config";
import { useAuthStore } from "../shell/stores/auth";
import { AuthError } from "../shell/stores/authError";
import { OptionCards } from "../shell/widgets/OptionCards";
import { AuthErrorAlert, AuthLayout, errorFieldProps } from "./AuthLayout";
import { errorText, OFFLINE_START_TEXT } from "./messages";
import { GoogleButton } from "./GoogleButton";
import { PasswordInput } from "../shell/widgets/PasswordInput";
import { PhoneSignIn } from "./PhoneSignIn";
import { useAfterSignIn } from "./useAfterSignIn";

export const EMAIL_PLACEHOLDER = "geral@suaempresa.ao";

type Method = "email" | "phone";

const METHODS = [
  { value: "email", label: "Email", hint: "com palavra-passe" },
  { value: "phone", label: "Telefone", hint: "com código por SMS" },
] as const;

export function SignInMethodChoice({ value, onChange }: { value: Method; onChange: (m: Method) => void }) {
  return <OptionCards legend="Como prefere entrar?" name="auth-method" value={value} onChange={onChange} options={METHODS} columns={2} />;
}

export function OrDivider() {
  return (
    <Flex align="center" gap="3">
      <Separator flex="1" />
      <Text fontSize="sm" color="fg.muted">
        ou
      </Text>
      <Separator flex="1" />
    </Flex>
  );
}

export function EmailSignInForm() {
  const [params] = useSearchParams();
  const signIn = useAuthStore((s) => s.signIn);
  const resend = useAuthStore((s) => s.resendVerification);
  const finish = useAfterSignIn();
  const [email, setEmail] = useState(() => params.get("email") ?? "");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<{ email: string; resent: boolean } | null>(null);
  const errorId = useId();

  const submit = async (e: React.FormEvent) => {
    e.preventDefault();
    setBusy(true);
    setError(null);
    setNotice(null);
    const trimmed = email.trim();
    try {
      finish(await signIn(trimmed, password));
    } catch (err) {
      if (err instanceof AuthError && err.code === "EMAIL_NOT_VERIFIED") setNotice({ email: trimmed, resent: false });
      else setError(errorText(err));
    } finally {
      setBusy(false);
    }
  };

  const resendLink = async () => {
    if (!notice) return;
    setBusy(true);
    setError(null);
    try {
      await resend(notice.email, password);
      setNotice({ ...notice, resent: true });
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusy(false);
    }
  };

  return (
    <form onSubmit={submit} noValidate={false}>
      <Stack gap="4">
        <AuthErrorAlert message={error} id={errorId} />
        {notice && (
          <Alert.Root status="warning" alignItems="flex-start">
            <Alert.Indicator />
            <Alert.Content>
              <Alert.Title>Confirme o seu email</Alert.Title>
              <Alert.Description>
                {notice.resent ? `Enviámos outro link para ${notice.email}.` : `Enviámos um link para ${notice.email}. Abra-o e volte a entrar.`}
              </Alert.Description>
              {!notice.resent && (
                <Box mt="2">
                  <Button size="sm" variant="outline" disabled={busy} onClick={resendLink}>
                    Reenviar email de verificação
                  </Button>
                </Box>
              )}
            </Alert.Content>
          </Alert.Root>
        )}
        <Field.Root required>
          <Field.Label>Email</Field.Label>
          <Input type="email" name="email" autoComplete="email" placeholder={EMAIL_PLACEHOLDER} autoFocus value={email} onChange={(e) => setEmail(e.target.value)} {...errorFieldProps(error, errorId)} />
        </Field.Root>
        <Field.Root required>
          <Flex justify="space-between" w="full">
            <Field.Label>Palavra-passe</Field.Label>
            <Link asChild fontSize="sm">
              <RouterLink to="/recuperar-senha">Esqueceu-se?</RouterLink>
            </Link>
          </Flex>
          <PasswordInput name="password" autoComplete="current-password" placeholder="A sua palavra-passe" value={password} onChange={(e) => setPassword(e.target.value)} required {...errorFieldProps(error, errorId)} />
        </Field.Root>
        <Button type="submit" colorPalette="brand" loading={busy} w="full">
          Entrar
        </Button>
      </Stack>
    </form>
  );
}

function SignInFooter() {
  return (
    <>
      Ao continuar aceita os{" "}
      <Link href={SITE_URL + "/termos"}>
        Termos
      </Link>{" "}
      e a{" "}
      <Link href={SITE_URL + "/privacidade"}>
        Política de privacidade
      </Link>
      .
    </>
  );
}

// The public site's links are plain links: the page-wide link guard hands them to the computer's
// browser, once.
export default function SignIn() {
  const startedOffline = useAuthStore((s) => s.offline);
  const [method, setMethod] = useState<Method>("email");
  const [error, setError] = useState<string | null>(null);
  const finish = useAfterSignIn();
  return (
    <AuthLayout
      title="Bem-vindo de volta"
      subtitle={
        <>
          Ainda não tem conta?{" "}
          <Link href={SITE_URL + "/registar"} color="brand.fg" fontWeight="medium">
            Crie uma grátis
          </Link>
        </>
      }
      footer={<SignInFooter />}
    >
      {startedOffline && <AuthErrorAlert message={OFFLINE_START_TEXT} />}
      <SignInMethodChoice
        value={method}
        onChange={(m) => {
          setMethod(m);
          setError(null);
        }}
      />
      {method === "email" ? (
        <>
          <EmailSignInForm />
          <AuthErrorAlert message={error} />
        </>
      ) : (
        <>
          <PhoneSignIn onSignedIn={finish} />
          <AuthErrorAlert message={error} />
        </>
      )}
      <OrDivider />
      <GoogleButton onSignedIn={finish} onError={setError} />
      <Text fontSize="sm" textAlign="center">
        É funcionário?{" "}
        <Link asChild color="brand.fg" fontWeight="medium">
          <RouterLink to="/posto">Entrar no posto</RouterLink>
        </Link>
      </Text>
    </AuthLayout>
  );
}
