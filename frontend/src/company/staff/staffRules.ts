// The staff page's rules: user names, PINs, permission overrides over a role, and which members
// only the owner may change. Pure functions.
import type { PermissionOverrides, Role, TeamMember } from "../../core/session";

export const USERNAME_PATTERN = /^[a-z0-9][a-z0-9._-]{2,29}$/;
export const PIN_PATTERN = /^\d{4,6}$/;

/** The user name proposed for a new member's name: no accents, small letters, the first two words joined by ".". */
export function suggestUsername(name: string): string {
  return name
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    .trim()
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 2)
    .join(".")
    .replace(/[^a-z0-9._-]/g, "")
    .slice(0, 30);
}

/** What is typed into "Utilizador": small letters, no white space. */
export function cleanUsername(text: string): string {
  return text.toLowerCase().replace(/\s+/g, "");
}

export interface Viewer {
  owner: boolean;
  memberId?: string | null;
}

/** True when only the owner may change the member: the viewer himself, or anyone who holds `team`. */
export function ownerOnlyMember(member: Pick<TeamMember, "id" | "effectivePerms">, viewer: Viewer): boolean {
  if (viewer.owner) return false;
  return member.id === viewer.memberId || member.effectivePerms.includes("team");
}

export function permissionTicked(role: Role | undefined, overrides: PermissionOverrides, key: string): boolean {
  const override = overrides[key];
  if (override !== undefined) return override;
  return role?.perms.includes(key) ?? false;
}

/** The overrides after the checkbox of `key` is set to `ticked`: the role's own value removes the key. */
export function toggledOverrides(role: Role | undefined, overrides: PermissionOverrides, key: string, ticked: boolean): PermissionOverrides {
  const next = { ...overrides };
  const byRole = role?.perms.includes(key) ?? false;
  if (ticked === byRole) delete next[key];
  else next[key] = ticked;
  return next;
}

/** The first rule a member's form breaks, or null. */
export function memberFormError(form: { name: string; username: string; storeIds: readonly string[]; pin?: string; password?: string }, isNew: boolean): string | null {
  if (form.name.trim().length < 2) return "Indique o nome.";
  if (!USERNAME_PATTERN.test(form.username)) return "Utilizador: 3 a 30 letras sem acentos, números, ponto, hífen ou sublinhado.";
  if (form.storeIds.length === 0) return "Escolha pelo menos uma loja.";
  if (isNew && !PIN_PATTERN.test(form.pin ?? "")) return "O PIN tem 4 a 6 algarismos.";
  if (form.password && form.password.length < 8) return "A palavra-passe tem pelo menos 8 caracteres.";
  return null;
}
