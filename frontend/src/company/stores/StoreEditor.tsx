// "Nova loja" / "Editar loja": name, address, phone, the station's idle time-out and the scale labels.
import { Field, Input, Stack } from "@chakra-ui/react";
import { useState } from "react";
import { teamApi } from "../../core/api/endpoints";
import type { ScaleSettings, Store } from "../../core/session";
import { normalizePhone, phoneInputProps } from "../../domain/phone";
import { IntegerField, SelectField, toaster } from "../../shell/widgets";
import { FormDialog } from "../FormDialog";
import { messageOf } from "../settings/messages";
import { cleanPrefixes, IDLE_MINUTES_DEFAULT, IDLE_MINUTES_MAX, storeBody, storeForm, storeFormError } from "./storeForm";
import { formRequest } from "../../core/api/contract";

const SCALE_OPTIONS = [
  { value: "off", label: "Não uso" },
  { value: "weight", label: "Com o peso (gramas)" },
  { value: "price", label: "Com o preço (Kz)" },
];

export function StoreEditor({ store, onClose, onSaved }: { store: Store | null; onClose: () => void; onSaved: () => void }) {
  const [form, setForm] = useState(() => storeForm(store));
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const save = async () => {
    const problem = storeFormError(form);
    if (problem) return setError(problem);
    setError(null);
    setBusy(true);
    try {
      if (store) await teamApi.updateStore(store.id, formRequest<"/team/stores/{id}", "put">(storeBody(form)));
      else await teamApi.createStore(formRequest<"/team/stores", "post">(storeBody(form)));
      toaster.create({ type: "success", title: store ? "Loja actualizada" : "Loja criada" });
      onSaved();
      onClose();
    } catch (failure) {
      setError(messageOf(failure, "Não foi possível guardar."));
      setBusy(false);
    }
  };

  return (
    <FormDialog title={store ? "Editar loja" : "Nova loja"} busy={busy} error={error} onSave={() => void save()} onClose={onClose}>
          <Stack gap="4">
            <Field.Root required>
              <Field.Label>
                Nome <Field.RequiredIndicator />
              </Field.Label>
              <Input value={form.name} maxLength={80} placeholder="Ex.: Loja do Kinaxixi" onChange={(e) => setForm({ ...form, name: e.target.value })} />
            </Field.Root>
            <Field.Root>
              <Field.Label>Morada</Field.Label>
              <Input value={form.address} maxLength={200} onChange={(e) => setForm({ ...form, address: e.target.value })} />
            </Field.Root>
            <Field.Root>
              <Field.Label>Telefone</Field.Label>
              <Input {...phoneInputProps} value={form.phone} onChange={(e) => setForm({ ...form, phone: normalizePhone(e.target.value) })} />
            </Field.Root>
            <Field.Root>
              <Field.Label>Fechar a sessão do posto ao fim de (minutos sem uso)</Field.Label>
              <IntegerField aria-label="Fechar a sessão do posto ao fim de (minutos sem uso)" value={form.idleMinutes} max={IDLE_MINUTES_MAX} onChange={(v) => setForm({ ...form, idleMinutes: v ?? IDLE_MINUTES_DEFAULT })} />
              <Field.HelperText>Depois deste tempo sem mexer, o posto volta à lista de funcionários.</Field.HelperText>
            </Field.Root>
            <Field.Root>
              <Field.Label>Etiquetas da balança</Field.Label>
              <SelectField
                aria-label="Etiquetas da balança"
                value={form.scale.mode}
                onChange={(mode) => setForm({ ...form, scale: { mode: (mode || "off") as ScaleSettings["mode"], prefixes: form.scale.prefixes || "2" } })}
                options={SCALE_OPTIONS}
              />
              <Field.HelperText>Para balanças que imprimem etiquetas com código de barras (EAN-13). O artigo é o código do produto (5 algarismos).</Field.HelperText>
            </Field.Root>
            {form.scale.mode !== "off" && (
              <Field.Root>
                <Field.Label>Começam por</Field.Label>
                <Input fontFamily="mono" maxLength={40} value={form.scale.prefixes} onChange={(e) => setForm({ ...form, scale: { ...form.scale, prefixes: cleanPrefixes(e.target.value) } })} />
                <Field.HelperText>Os primeiros algarismos das etiquetas da balança, separados por vírgulas (normalmente 2).</Field.HelperText>
              </Field.Root>
            )}
          </Stack>
    </FormDialog>
  );
}
