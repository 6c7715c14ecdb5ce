// "Novo funcionário" / "Editar …": name, user name, role, own discount limit, stores, the
// permissions that differ from the role, and for a new member the PIN and an optional password.
import { Checkbox, Field, Input, SimpleGrid, Stack, Text } from "@chakra-ui/react";
import { useState } from "react";
import { PasswordInput } from "../../shell/widgets/PasswordInput";
import { teamApi } from "../../core/api/endpoints";
import { writeKey } from "../../core/api/writeKey";
import type { PermissionOption, PermissionOverrides, Role, Store, TeamMember } from "../../core/session";
import { IntegerField, SelectField, toaster } from "../../shell/widgets";
import { FormDialog } from "../FormDialog";
import { messageOf } from "../settings/messages";
import { cleanUsername, memberFormError, permissionTicked, suggestUsername, toggledOverrides } from "./staffRules";
import { formRequest } from "../../core/api/contract";

interface Props {
  member: TeamMember | null;
  roles: Role[];
  perms: PermissionOption[];
  stores: Store[];
  onClose: () => void;
  onSaved: () => void;
}

export function MemberEditor({ member, roles, perms, stores, onClose, onSaved }: Props) {
  const active = stores.filter((s) => s.active);
  const [name, setName] = useState(member?.name ?? "");
  const [username, setUsername] = useState(member?.username ?? "");
  const [usernameEdited, setUsernameEdited] = useState(!!member);
  const [role, setRole] = useState(member?.role ?? "caixa");
  const [storeIds, setStoreIds] = useState<string[]>(member?.storeIds ?? (active.length === 1 ? [active[0].id] : []));
  const [overrides, setOverrides] = useState<PermissionOverrides>(member?.perms ?? {});
  const [discountLimit, setDiscountLimit] = useState<number | null>(member?.discountLimit ?? null);
  const [pin, setPin] = useState("");
  const [password, setPassword] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // Pressed again after a lost answer, the member made the first time, not a refusal of his user name.
  const [keys] = useState(writeKey);
  const roleRow = roles.find((r) => r.id === role);

  const save = async () => {
    const problem = memberFormError({ name, username, storeIds, pin, password }, !member);
    if (problem) return setError(problem);
    setError(null);
    setBusy(true);
    const body: Record<string, unknown> = { name: name.trim(), username, role, storeIds, perms: overrides, discountLimit };
    if (member?.phone) body.phone = member.phone;
    try {
      if (member) {
        await teamApi.updateMember(member.id, formRequest<"/team/members/{id}", "put">(body));
        toaster.create({ type: "success", title: "Funcionário actualizado" });
      } else {
        const created = { ...body, pin, ...(password ? { password } : {}) };
        await teamApi.createMember(formRequest<"/team/members", "post">(created), keys.keyFor(created));
        keys.settle();
        toaster.create({ type: "success", title: "Funcionário criado", description: `Entra num posto com o utilizador ${username} e o PIN.` });
      }
      onSaved();
      onClose();
    } catch (failure) {
      keys.settle(failure);
      setError(messageOf(failure, "Não foi possível guardar."));
      setBusy(false);
    }
  };

  return (
    <FormDialog title={member ? `Editar ${member.name}` : "Novo funcionário"} size="lg" busy={busy} error={error} onSave={() => void save()} onClose={onClose}>
          <SimpleGrid columns={{ base: 1, md: 2 }} gap="4">
            <Field.Root required>
              <Field.Label>
                Nome <Field.RequiredIndicator />
              </Field.Label>
              <Input
                value={name}
                maxLength={80}
                onChange={(e) => {
                  setName(e.target.value);
                  if (!usernameEdited) setUsername(suggestUsername(e.target.value));
                }}
              />
            </Field.Root>
            <Field.Root required>
              <Field.Label>
                Utilizador <Field.RequiredIndicator />
              </Field.Label>
              <Input
                fontFamily="mono"
                maxLength={30}
                value={username}
                autoComplete="off"
                onChange={(e) => {
                  setUsername(cleanUsername(e.target.value));
                  setUsernameEdited(true);
                }}
              />
              <Field.HelperText>Para entrar fora do posto, com o NIF da empresa.</Field.HelperText>
            </Field.Root>
            <Field.Root required>
              <Field.Label>
                Papel <Field.RequiredIndicator />
              </Field.Label>
              <SelectField
                aria-label="Papel"
                value={role}
                onChange={(v) => {
                  if (!v) return;
                  setRole(v);
                  setOverrides({});
                }}
                options={roles.map((r) => ({ value: r.id, label: r.label }))}
              />
            </Field.Root>
            <Field.Root>
              <Field.Label>Desconto máximo (%)</Field.Label>
              <IntegerField aria-label="Desconto máximo (%)" value={discountLimit} max={100} placeholder={String(roleRow?.discount ?? "")} onChange={setDiscountLimit} />
              <Field.HelperText>Vazio = o do papel ({roleRow?.discount ?? 0}%).</Field.HelperText>
            </Field.Root>
          </SimpleGrid>
          <Stack gap="2" mt="5">
            <Text fontWeight="semibold">Lojas onde trabalha</Text>
            {active.map((s) => (
              <Checkbox.Root
                key={s.id}
                checked={storeIds.includes(s.id)}
                onCheckedChange={(e) => setStoreIds((ids) => (e.checked ? [...ids.filter((id) => id !== s.id), s.id] : ids.filter((id) => id !== s.id)))}
              >
                <Checkbox.HiddenInput />
                <Checkbox.Control />
                <Checkbox.Label>{s.name}</Checkbox.Label>
              </Checkbox.Root>
            ))}
          </Stack>
          <Stack gap="2" mt="5">
            <Text fontWeight="semibold">O que pode fazer</Text>
            <Text fontSize="sm" color="fg.muted">
              Marcado pelo papel {roleRow?.label ?? role}. Pode acrescentar ou retirar permissões só a esta pessoa.
            </Text>
            <SimpleGrid columns={{ base: 1, md: 2 }} gap="2">
              {perms.map((p) => (
                <Checkbox.Root key={p.id} checked={permissionTicked(roleRow, overrides, p.id)} onCheckedChange={(e) => setOverrides((o) => toggledOverrides(roleRow, o, p.id, !!e.checked))}>
                  <Checkbox.HiddenInput />
                  <Checkbox.Control />
                  <Checkbox.Label>
                    {p.label}
                    {overrides[p.id] !== undefined && (
                      <Text as="span" color="fg.subtle">
                        {" (alterado)"}
                      </Text>
                    )}
                  </Checkbox.Label>
                </Checkbox.Root>
              ))}
            </SimpleGrid>
          </Stack>
          {!member && (
            <SimpleGrid columns={{ base: 1, md: 2 }} gap="4" mt="5">
              <Field.Root required>
                <Field.Label>
                  PIN <Field.RequiredIndicator />
                </Field.Label>
                <Input fontFamily="mono" inputMode="numeric" maxLength={6} autoComplete="off" value={pin} onChange={(e) => setPin(e.target.value.replace(/\D/g, "").slice(0, 6))} />
                <Field.HelperText>4 a 6 algarismos. Usa-se nos postos registados.</Field.HelperText>
              </Field.Root>
              <Field.Root>
                <Field.Label>Palavra-passe (opcional)</Field.Label>
                <PasswordInput autoComplete="new-password" value={password} onChange={(e) => setPassword(e.target.value)} />
                <Field.HelperText>Só para quem entra fora do posto (gerente, contabilista).</Field.HelperText>
              </Field.Root>
            </SimpleGrid>
          )}
    </FormDialog>
  );
}
