// `/recuperar-senha`: asks the service for a password-reset e-mail.
import { Alert, Button, Field, Input, Link, Stack } from "@chakra-ui/react";
import { useState } from "react";
import { Link as RouterLink } from "react-router";
import { publicApi } from "../core/api/endpoints/misc";
import { AuthErrorAlert, AuthLayout } from "./AuthLayout";
import { errorText } from "./messages";
import { EMAIL_PLACEHOLDER } from "./SignIn";

export default function RecoverPassword() {
  const [email, setEmail] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [sentTo, setSentTo] = useState<string | null>(null);

  const submit = async (e: React.FormEvent) => {
    e.preventDefault();
    const trimmed = email.trim();
    setBusy(true);
    setError(null);
    try {
      await publicApi.resetPassword(trimmed);
      setSentTo(trimmed);
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusy(false);
    }
  };

  return (
    <AuthLayout title="Recuperar palavra-passe" subtitle="Indique o email da conta. Enviamos um link para definir uma nova palavra-passe.">
      {sentTo !== null ? (
        <Stack gap="4">
          <Alert.Root status="success">
            <Alert.Indicator />
            <Alert.Content>
              <Alert.Title>Verifique o seu email</Alert.Title>
              <Alert.Description>{`Se existir uma conta com ${sentTo}, recebe o link em poucos minutos. Veja também a pasta de spam.`}</Alert.Description>
            </Alert.Content>
          </Alert.Root>
          <Button asChild colorPalette="brand">
            <RouterLink to="/entrar">Voltar a entrar</RouterLink>
          </Button>
        </Stack>
      ) : (
        <form onSubmit={submit}>
          <Stack gap="4">
            <AuthErrorAlert message={error} />
            <Field.Root required>
              <Field.Label>Email</Field.Label>
              <Input type="email" autoComplete="email" placeholder={EMAIL_PLACEHOLDER} autoFocus required value={email} onChange={(e) => setEmail(e.target.value)} />
            </Field.Root>
            <Button type="submit" colorPalette="brand" loading={busy}>
              Enviar link
            </Button>
            <Link asChild alignSelf="center" fontSize="sm">
              <RouterLink to="/entrar">Voltar a entrar</RouterLink>
            </Link>
          </Stack>
        </form>
      )}
    </AuthLayout>
  );
}
