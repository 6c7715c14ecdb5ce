// `/app/conta`: who is signed in. The company account edits its name, asks for a password-reset
// e-mail and sees what its company lacks for invoicing; a staff member sees a read-only card.
// Both end with the version and a manual update check.
import { Avatar, Button, Field, Flex, Heading, Input, Stack, Text } from "@chakra-ui/react";
import { KeyRound, LogOut } from "lucide-react";
import { useEffect, useState, type FormEvent } from "react";
import { useNavigate } from "react-router";
import { publicApi } from "../../core/api/endpoints/misc";
import type { UserProfile } from "../../core/session";
import { useAccess } from "../../shell/access/useAccess";
import { initials } from "../../domain/format";
import { useAuthStore } from "../../shell/stores/auth";
import { useTenant } from "../../shell/stores/tenant";
import { Card, NEEDS_INTERNET, PageHeader, toaster, useOffline } from "../../shell/widgets";
import { AppVersionCard } from "./AppVersionCard";
import { CompanyChecklistCard } from "./CompanyChecklistCard";
import { useCompanyChecklist } from "./companyChecklist";

export const NAME_MIN = 2;
export const NAME_MAX = 120;

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** Loads the company once when nobody has; a failure is left to the screens that need it. */
function useCompanyLoaded(): void {
  useEffect(() => {
    const { loaded, load } = useTenant.getState();
    if (!loaded) load().catch(() => undefined);
  }, []);
}

function UserAvatar({ user, label }: { user: UserProfile; label: string }) {
  return (
    <Avatar.Root size="lg" colorPalette="brand">
      <Avatar.Fallback>{initials(label)}</Avatar.Fallback>
      {user.avatarUrl && <Avatar.Image src={user.avatarUrl} referrerPolicy="no-referrer" alt="" />}
    </Avatar.Root>
  );
}

function NameForm({ user }: { user: UserProfile }) {
  const setUser = useAuthStore((s) => s.setUser);
  const [name, setName] = useState(user.name);
  const [saving, setSaving] = useState(false);
  const offline = useOffline();
  const trimmed = name.trim();

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (trimmed.length < NAME_MIN) {
      toaster.create({ type: "error", title: "Indique o seu nome (pelo menos 2 letras)." });
      return;
    }
    setSaving(true);
    try {
      const profile = await publicApi.updateMe(trimmed);
      const current = useAuthStore.getState().user;
      // The answer belongs to whoever was signed in when the form was sent.
      if (current?.uid === user.uid) setUser(profile && typeof profile.uid === "string" ? profile : { ...current, name: trimmed });
      toaster.create({ type: "success", title: "Nome actualizado" });
    } catch (error) {
      toaster.create({ type: "error", title: "Não foi possível guardar", description: messageOf(error) });
    } finally {
      setSaving(false);
    }
  };

  return (
    <form onSubmit={submit} noValidate>
      <Stack gap="4">
        <Field.Root required>
          <Field.Label>
            Nome
            <Field.RequiredIndicator />
          </Field.Label>
          <Input name="name" autoComplete="name" maxLength={NAME_MAX} value={name} onChange={(e) => setName(e.target.value)} />
        </Field.Root>
        {user.email ? (
          <Field.Root readOnly>
            <Field.Label>Email</Field.Label>
            <Input name="email" value={user.email} readOnly />
            <Field.HelperText>O email é usado para entrar e não pode ser alterado aqui.</Field.HelperText>
          </Field.Root>
        ) : (
          <Field.Root readOnly>
            <Field.Label>Telefone</Field.Label>
            <Input name="phone" value={user.phone} readOnly />
            <Field.HelperText>O número é usado para entrar e não pode ser alterado aqui.</Field.HelperText>
          </Field.Root>
        )}
        <Button
          type="submit"
          colorPalette="brand"
          alignSelf="flex-start"
          loading={saving}
          disabled={trimmed === user.name || offline}
          title={offline ? NEEDS_INTERNET : undefined}
        >
          Guardar
        </Button>
      </Stack>
    </form>
  );
}

function OwnerAccount({ user }: { user: UserProfile }) {
  const tenant = useTenant((s) => s.tenant);
  const checklist = useCompanyChecklist();
  const signOut = useAuthStore((s) => s.signOut);
  const navigate = useNavigate();
  const [sending, setSending] = useState(false);
  const offline = useOffline();
  const label = user.name || user.email || user.phone;

  const resetPassword = async () => {
    setSending(true);
    try {
      await publicApi.resetPassword(user.email);
      toaster.create({ type: "success", title: "Email enviado", description: `Verifique a caixa de ${user.email}.` });
    } catch (error) {
      toaster.create({ type: "error", title: "Não foi possível enviar o email", description: messageOf(error) });
    } finally {
      setSending(false);
    }
  };

  return (
    <>
      <PageHeader title="A minha conta" description="Os seus dados de acesso ao Zuvarento." />
      <Stack gap="5" maxW="3xl">
        <Card p="5">
          <Flex align="center" gap="4" mb="5">
            <UserAvatar user={user} label={label} />
            <Stack gap="0" minW="0">
              <Text fontWeight="bold" fontSize="lg" truncate>
                {user.name}
              </Text>
              <Text fontSize="sm" color="fg.muted" truncate>
                {user.email || user.phone}
              </Text>
            </Stack>
          </Flex>
          <NameForm key={user.uid + "|" + user.name} user={user} />
        </Card>

        {tenant && checklist && (
          <Card p="5">
            <Heading as="h2" fontSize="md" mb="1">
              Empresa
            </Heading>
            <Text fontSize="sm" color="fg.muted" mb="3">
              O que falta para emitir facturas com a AGT. Clique para completar os dados da empresa.
            </Text>
            <CompanyChecklistCard tenant={tenant} checklist={checklist} />
          </Card>
        )}

        <Card p="5">
          <Heading as="h2" fontSize="md" mb="1">
            Segurança
          </Heading>
          <Text fontSize="sm" color="fg.muted" mb="3">
            Receba um email com um link para definir uma nova palavra-passe. Se entra com Google, a palavra-passe é gerida pela Google.
          </Text>
          <Flex gap="2" wrap="wrap">
            <Button
              variant="outline"
              size="sm"
              disabled={!user.email || offline}
              title={offline ? NEEDS_INTERNET : undefined}
              loading={sending}
              onClick={() => void resetPassword()}
            >
              <KeyRound /> Alterar palavra-passe
            </Button>
            <Button
              variant="outline"
              size="sm"
              colorPalette="red"
              onClick={() => {
                signOut();
                navigate("/entrar", { replace: true });
              }}
            >
              <LogOut /> Terminar sessão
            </Button>
          </Flex>
        </Card>

        <AppVersionCard />
      </Stack>
    </>
  );
}

function StaffAccount({ user }: { user: UserProfile }) {
  const access = useAccess();
  const tenant = useTenant((s) => s.tenant);
  const signOut = useAuthStore((s) => s.signOut);
  const navigate = useNavigate();
  return (
    <>
      <PageHeader title="A minha conta" description="O nome, o papel, as lojas e o PIN são definidos pelo responsável da empresa." />
      <Stack gap="5" maxW="3xl">
        <Card p="5">
          <Flex align="center" gap="4" mb="4">
            <UserAvatar user={user} label={user.name} />
            <Stack gap="0" minW="0">
              <Text fontWeight="bold" fontSize="lg" truncate>
                {user.name}
              </Text>
              <Text fontSize="sm" color="fg.muted" truncate>
                {access.roleLabel + (tenant ? " · " + (tenant.company?.name ?? "") : "")}
              </Text>
            </Stack>
          </Flex>
          <Text fontSize="sm" color="fg.muted" mb="4">
            Para mudar o PIN, o nome ou o que pode fazer, fale com o responsável da empresa.
          </Text>
          <Button
            variant="outline"
            size="sm"
            colorPalette="red"
            onClick={() => {
              navigate("/posto", { replace: true });
              signOut();
            }}
          >
            <LogOut /> Terminar sessão
          </Button>
        </Card>
        <AppVersionCard />
      </Stack>
    </>
  );
}

export default function Account() {
  const user = useAuthStore((s) => s.user);
  useCompanyLoaded();
  if (!user) return null;
  return user.kind === "member" ? <StaffAccount user={user} /> : <OwnerAccount user={user} />;
}
