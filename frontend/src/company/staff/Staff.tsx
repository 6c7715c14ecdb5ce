// "Funcionários": who works in which stores, with which role and permissions, and their PIN and
// password. The service enforces the same rules; the page only hides what the viewer may not do.
import { Badge, Box, Button, Flex, Table, Text } from "@chakra-ui/react";
import { Plus, Users } from "lucide-react";
import { useState } from "react";
import { teamApi } from "../../core/api/endpoints";
import { isNoOfflineCopy, NoOfflineCopy } from "../../shell/widgets/notices";
import type { TeamMember, TeamOverview } from "../../core/session";
import { useAccess } from "../../shell/access/useAccess";
import { formatDate } from "../../domain/format";
import { ConfirmDialog, EmptyState, NEEDS_INTERNET, PageHeader, PageSkeleton, toaster, useCachedQuery, useOffline } from "../../shell/widgets";
import { messageOf } from "../settings/messages";
import { readTeam } from "../stores/Stores";
import { MemberEditor } from "./MemberEditor";
import { PinPasswordDialog, type CredentialKind } from "./PinPasswordDialog";
import { ownerOnlyMember } from "./staffRules";
import { formRequest } from "../../core/api/contract";

/** The listed record with `active` inverted, `phone` only when it has one. */
export function activationBody(m: TeamMember): Record<string, unknown> {
  const body: Record<string, unknown> = {
    name: m.name,
    username: m.username,
    role: m.role,
    storeIds: m.storeIds,
    perms: m.perms,
    discountLimit: m.discountLimit,
    active: !m.active,
  };
  if (m.phone) body.phone = m.phone;
  return body;
}

export default function Staff() {
  const team = useCachedQuery<TeamOverview>(readTeam, "team");
  const access = useAccess();
  const offline = useOffline();
  const [editing, setEditing] = useState<TeamMember | "new" | null>(null);
  const [credential, setCredential] = useState<{ member: TeamMember; kind: CredentialKind } | null>(null);
  const [removing, setRemoving] = useState<TeamMember | null>(null);
  const needNet = { disabled: offline, title: offline ? NEEDS_INTERNET : undefined };

  if (!team.data) {
    if (team.error) {
      return isNoOfflineCopy(team.error) ? <NoOfflineCopy /> : <EmptyState title="Não foi possível carregar os funcionários" description={team.error} />;
    }
    return <PageSkeleton />;
  }
  const members = team.data.members ?? [];
  const stores = team.data.stores ?? [];
  const storeName = (id: string) => stores.find((s) => s.id === id)?.name ?? "—";
  const viewer = { owner: access.owner, memberId: access.memberId };

  const toggle = async (m: TeamMember) => {
    try {
      await teamApi.updateMember(m.id, formRequest<"/team/members/{id}", "put">(activationBody(m)));
      team.reload();
    } catch (failure) {
      toaster.create({ type: "error", title: messageOf(failure, "Não foi possível alterar.") });
    }
  };

  const newButton = (
    <Button colorPalette="brand" {...needNet} onClick={() => setEditing("new")}>
      <Plus /> Novo funcionário
    </Button>
  );

  return (
    <Box>
      <PageHeader icon={<Users />} title="Funcionários" description="Quem trabalha nas suas lojas e o que cada pessoa pode ver e fazer. Entram num posto registado com o utilizador e o PIN." actions={newButton} />
      {members.length === 0 ? (
        <EmptyState title="Ainda sem funcionários" description="Crie um funcionário para cada pessoa que vende ou trabalha nas suas lojas. Cada um tem o seu PIN e só vê o que o papel permite." action={newButton} />
      ) : (
        <Table.Root size="sm" interactive>
          <Table.Header>
            <Table.Row>
              <Table.ColumnHeader>Nome</Table.ColumnHeader>
              <Table.ColumnHeader>Papel</Table.ColumnHeader>
              <Table.ColumnHeader>Lojas</Table.ColumnHeader>
              <Table.ColumnHeader>Último acesso</Table.ColumnHeader>
              <Table.ColumnHeader>Estado</Table.ColumnHeader>
              <Table.ColumnHeader textAlign="end">Acções</Table.ColumnHeader>
            </Table.Row>
          </Table.Header>
          <Table.Body>
            {members.map((m) => (
              <Table.Row key={m.id} opacity={m.active ? 1 : 0.6} data-testid="member-row">
                <Table.Cell>
                  <Text fontWeight="semibold">{m.name}</Text>
                  <Text fontSize="xs" color="fg.muted" fontFamily="mono">
                    {m.username}
                    {m.hasPassword ? " · com palavra-passe" : ""}
                  </Text>
                </Table.Cell>
                <Table.Cell>{m.roleLabel}</Table.Cell>
                <Table.Cell>{m.storeIds.length ? m.storeIds.map(storeName).join(", ") : "—"}</Table.Cell>
                <Table.Cell>{m.lastLoginAt ? formatDate(m.lastLoginAt, true) : "Nunca"}</Table.Cell>
                <Table.Cell>
                  {!m.active ? <Badge colorPalette="gray">Desactivado</Badge> : m.lockedUntil ? <Badge colorPalette="orange">PIN bloqueado</Badge> : <Badge colorPalette="green">Activo</Badge>}
                </Table.Cell>
                <Table.Cell textAlign="end">
                  {ownerOnlyMember(m, viewer) ? (
                    <Text fontSize="xs" color="fg.muted">
                      Só o dono altera
                    </Text>
                  ) : (
                    <Flex gap="1" justify="flex-end" wrap="wrap">
                      <Button size="xs" variant="outline" {...needNet} onClick={() => setEditing(m)}>
                        {" Editar"}
                      </Button>
                      <Button size="xs" variant="outline" {...needNet} onClick={() => setCredential({ member: m, kind: "pin" })}>
                        {" PIN"}
                      </Button>
                      <Button size="xs" variant="outline" {...needNet} onClick={() => setCredential({ member: m, kind: "password" })}>
                        Palavra-passe
                      </Button>
                      <Button size="xs" variant="ghost" {...needNet} onClick={() => void toggle(m)}>
                        {m.active ? "Desactivar" : "Activar"}
                      </Button>
                      <Button size="xs" variant="ghost" colorPalette="red" {...needNet} onClick={() => setRemoving(m)}>
                        Apagar
                      </Button>
                    </Flex>
                  )}
                </Table.Cell>
              </Table.Row>
            ))}
          </Table.Body>
        </Table.Root>
      )}
      {editing && (
        <MemberEditor member={editing === "new" ? null : editing} roles={team.data.roles ?? []} perms={team.data.perms ?? []} stores={stores} onClose={() => setEditing(null)} onSaved={() => team.reload()} />
      )}
      {credential && <PinPasswordDialog member={credential.member} kind={credential.kind} onClose={() => setCredential(null)} onSaved={() => team.reload()} />}
      <ConfirmDialog
        open={!!removing}
        danger
        title={`Apagar ${removing?.name ?? ""}?`}
        description="A conta deixa de existir e as sessões abertas fecham. Os documentos que emitiu ficam com o nome dele. Se só quer impedir o acesso por agora, use Desactivar."
        confirmLabel="Apagar"
        onClose={() => setRemoving(null)}
        onConfirm={async () => {
          if (!removing) return;
          await teamApi.removeMember(removing.id);
          team.reload();
        }}
      />
    </Box>
  );
}
