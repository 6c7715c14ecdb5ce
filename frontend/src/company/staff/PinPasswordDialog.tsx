// A member's new PIN (which also lifts a PIN lock) or password, or the password taken away.
import { Button, Field, Input } from "@chakra-ui/react";
import { useState } from "react";
import { PasswordInput } from "../../shell/widgets/PasswordInput";
import { teamApi } from "../../core/api/endpoints";
import type { TeamMember } from "../../core/session";
import { NEEDS_INTERNET, toaster, useOffline } from "../../shell/widgets";
import { FormDialog } from "../FormDialog";
import { messageOf } from "../settings/messages";
import { PIN_PATTERN } from "./staffRules";

export type CredentialKind = "pin" | "password";

export function PinPasswordDialog({ member, kind, onClose, onSaved }: { member: TeamMember; kind: CredentialKind; onClose: () => void; onSaved: () => void }) {
  const [value, setValue] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const offline = useOffline();

  const run = async (action: () => Promise<unknown>, done: string) => {
    setError(null);
    setBusy(true);
    try {
      await action();
      toaster.create({ type: "success", title: done });
      onSaved();
      onClose();
    } catch (failure) {
      setError(messageOf(failure, "Não foi possível guardar."));
      setBusy(false);
    }
  };

  const save = () => {
    if (kind === "pin") {
      if (!PIN_PATTERN.test(value)) return setError("O PIN tem 4 a 6 algarismos.");
      return void run(() => teamApi.setPin(member.id, value), "PIN alterado");
    }
    if (value.length < 8) return setError("Pelo menos 8 caracteres.");
    return void run(() => teamApi.setPassword(member.id, value), "Palavra-passe definida");
  };

  return (
    <FormDialog
      title={(kind === "pin" ? "Novo PIN" : "Palavra-passe") + " de " + member.name}
      busy={busy}
      error={error}
      onSave={save}
      onClose={onClose}
      footerStart={
        kind === "password" && member.hasPassword ? (
          <Button colorPalette="red" variant="outline" disabled={busy || offline} title={offline ? NEEDS_INTERNET : undefined} onClick={() => void run(() => teamApi.setPassword(member.id, null), "Palavra-passe retirada")}>
            Retirar palavra-passe
          </Button>
        ) : undefined
      }
    >
          {kind === "pin" ? (
            <Field.Root>
              <Field.Label>PIN</Field.Label>
              <Input fontFamily="mono" inputMode="numeric" maxLength={6} autoComplete="off" value={value} onChange={(e) => setValue(e.target.value.replace(/\D/g, "").slice(0, 6))} />
              <Field.HelperText>4 a 6 algarismos. Desbloqueia também o PIN, se estiver bloqueado.</Field.HelperText>
            </Field.Root>
          ) : (
            <Field.Root>
              <Field.Label>Nova palavra-passe</Field.Label>
              <PasswordInput autoComplete="new-password" value={value} onChange={(e) => setValue(e.target.value)} />
              <Field.HelperText>Entra fora do posto com o NIF da empresa, o utilizador {member.username} e esta palavra-passe.</Field.HelperText>
            </Field.Root>
          )}
    </FormDialog>
  );
}
