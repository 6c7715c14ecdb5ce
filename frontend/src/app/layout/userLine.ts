import type { UserProfile } from "../../core/session";

/** The name shown for a person: the name, else the e-mail, else the phone. */
export function displayName(user: Pick<UserProfile, "name" | "email" | "phone">): string {
  return user.name || user.email || user.phone || "";
}

/** The line under the name in the header's user menu. */
export function roleLine(user: UserProfile & { role?: string }): string {
  if (user.role === "admin") return "Administrador";
  if (user.role === "editor") return "Editor";
  if (user.kind === "member") return user.access?.roleLabel || "Funcionário";
  return user.email || user.phone || "";
}
