// This computer's receipt printer and silent printing: two local choices that the print service
// reads at every job, and a test receipt printed through it. No call to the service.
import { Button, Field, Stack, Switch } from "@chakra-ui/react";
import { useEffect, useState } from "react";
import { PRINTER_KEY, printLayout, SILENT_KEY } from "../../print/printLayout";
import { printFileName } from "../../print/printText";
import { invokeHost } from "../../shell/bridge";
import { SelectField, toaster, type SelectOption } from "../../shell/widgets";

export const DEFAULT_PRINTER_LABEL = "Impressora predefinida do sistema";

export const testReceiptHtml =
  '<div style="text-align:center"><div style="font-weight:700">Zuvarento</div><div>Talão de teste</div></div>' +
  '<div style="border-top:1px dashed #000;margin:6px 0"></div>' +
  "<div>Impressão do posto, 80 mm.</div>" +
  '<div style="border-top:1px dashed #000;margin:6px 0"></div>' +
  '<div style="text-align:center">Obrigado</div>';

/** The select's options: the default, then a stored name the host does not list, then the host's list. */
export function printerOptions(printers: readonly string[], stored: string): SelectOption[] {
  const options: SelectOption[] = [{ value: "", label: DEFAULT_PRINTER_LABEL }];
  if (stored && !printers.includes(stored)) options.push({ value: stored, label: stored });
  for (const name of printers) options.push({ value: name, label: name });
  return options;
}

function failureText(failure: unknown): string | undefined {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  return undefined;
}

export function ReceiptPrinterSettings() {
  const [printers, setPrinters] = useState<string[]>([]);
  const [printer, setPrinter] = useState(() => localStorage.getItem(PRINTER_KEY) ?? "");
  const [silent, setSilent] = useState(() => localStorage.getItem(SILENT_KEY) === "1");

  useEffect(() => {
    let live = true;
    invokeHost<string[]>("list_printers").then(
      (list) => {
        if (live) setPrinters(Array.isArray(list) ? list : []);
      },
      (failure) => {
        if (live) toaster.create({ type: "error", title: "Não foi possível listar as impressoras.", description: failureText(failure) });
      },
    );
    return () => {
      live = false;
    };
  }, []);

  const choose = (name: string) => {
    setPrinter(name);
    if (name) localStorage.setItem(PRINTER_KEY, name);
    else localStorage.removeItem(PRINTER_KEY);
  };

  return (
    <Stack gap="3" maxW="md" mt="4">
      <Field.Root>
        <Field.Label>Impressora dos talões</Field.Label>
        <SelectField size="sm" aria-label="Impressora dos talões" value={printer} onChange={choose} options={printerOptions(printers, printer)} placeholder={DEFAULT_PRINTER_LABEL} searchable={false} />
      </Field.Root>
      <Switch.Root
        checked={silent}
        onCheckedChange={(e) => {
          setSilent(e.checked);
          localStorage.setItem(SILENT_KEY, e.checked ? "1" : "0");
        }}
      >
        <Switch.HiddenInput />
        <Switch.Control />
        <Switch.Label>Imprimir sem perguntar</Switch.Label>
      </Switch.Root>
      <div>
        <Button size="sm" variant="outline" onClick={() => printLayout(testReceiptHtml, printFileName(null, "Talão de teste"), "80mm")}>
          Imprimir talão de teste
        </Button>
      </div>
    </Stack>
  );
}
