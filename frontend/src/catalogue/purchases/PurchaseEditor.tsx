// The purchase editor: supplier, warehouse, invoice, date, payment, lines (cost without VAT) and
// notes; saves a draft or saves and receives (the state and the save are `usePurchaseEditor`'s).
import { Button, Field, Stack, Text, Textarea } from "@chakra-ui/react";
import { ListPlus } from "lucide-react";
import { DrawerBody, DrawerCloseTrigger, DrawerContent, DrawerFooter, DrawerHeader, DrawerRoot, DrawerTitle } from "../../shell/widgets/overlays";
import { ProductPicker } from "../products/ProductPicker";
import { PurchaseFieldsGrid, PurchaseLines, PurchaseTotalsBox } from "./PurchaseEditorParts";
import type { Purchase } from "./purchases";
import { usePurchaseEditor } from "./usePurchaseEditor";

export interface PurchaseEditorProps {
  purchase: Purchase | null;
  onClose: () => void;
  onSaved: (p: Purchase) => void;
}

export function PurchaseEditor({ purchase, onClose, onSaved }: PurchaseEditorProps) {
  const editor = usePurchaseEditor(purchase, onClose, onSaved);
  const { saved, fields, set, totals, busy, error, save, picking, setPicking, room, addPicks, seeCost } = editor;

  return (
    <DrawerRoot open size="xl" onOpenChange={(e) => !e.open && !busy && onClose()}>
      <DrawerContent>
        <DrawerHeader>
          <DrawerTitle>{saved?.number ? "Compra " + saved.number : "Nova compra"}</DrawerTitle>
        </DrawerHeader>
        <DrawerBody>
          <Stack gap="4">
            <PurchaseFieldsGrid editor={editor} />
            <PurchaseLines editor={editor} />
            <Field.Root>
              <Field.Label>Notas</Field.Label>
              <Textarea maxLength={500} value={fields.notes} onChange={(e) => set("notes", e.target.value)} />
            </Field.Root>
            <PurchaseTotalsBox totals={totals} />
            {error && (
              <Text role="alert" color="fg.error">
                {error}
              </Text>
            )}
          </Stack>
        </DrawerBody>
        <DrawerFooter>
          <Button variant="ghost" disabled={busy !== null} onClick={onClose}>
            Cancelar
          </Button>
          <Button variant="outline" loading={busy === "draft"} disabled={busy !== null} onClick={() => void save(false)}>
            <ListPlus /> Guardar rascunho
          </Button>
          <Button colorPalette="brand" loading={busy === "receive"} disabled={busy !== null} onClick={() => void save(true)}>
            Guardar e receber
          </Button>
        </DrawerFooter>
        {!busy && <DrawerCloseTrigger />}
      </DrawerContent>
      <ProductPicker
        open={picking}
        room={room}
        onClose={() => setPicking(false)}
        onAdd={addPicks}
        addLabel="Adicionar à compra"
        price={seeCost ? { of: (p) => (typeof p.cost === "number" ? p.cost : null), label: "custo médio" } : { of: () => null, label: "custo na linha" }}
      />
    </DrawerRoot>
  );
}
