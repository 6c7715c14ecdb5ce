// One purchase: supplier, lines and totals, its paper, the supplier's invoice and, for a draft,
// its actions (receive, cancel, delete, edit).
import { Badge, Box, Button, Flex, Link, Stack, Table, Text } from "@chakra-ui/react";
import { FileText, Paperclip } from "lucide-react";
import { useRef, useState } from "react";
import { purchasesApi } from "../../core/api";
import { useOnline } from "../../core/useOnline";
import { printPurchase } from "./purchaseReports";
import { openExternal } from "../../shell/bridge";
import { formatDate, formatKz, formatQty } from "../../domain/format";
import { ConfirmDialog } from "../../shell/widgets/ConfirmDialog";
import { NEEDS_INTERNET } from "../../shell/widgets/hooks";
import { DrawerBody, DrawerCloseTrigger, DrawerContent, DrawerFooter, DrawerHeader, DrawerRoot, DrawerTitle } from "../../shell/widgets/overlays";
import { toaster } from "../../shell/widgets/toaster";
import { useTenant } from "../../shell/stores/tenant";
import { errorMessage } from "../framework/catalogTexts";
import { purchaseStatusOf, type Purchase } from "./purchases";

export const ACTION_FAILED = "Não foi possível concluir.";
export const ATTACHMENT_TYPES = "image/jpeg,image/png,image/webp,application/pdf";

type Ask = "receive" | "cancel" | "delete";

export function purchaseConfirm(kind: Ask, p: Purchase) {
  const number = p.number ?? "";
  switch (kind) {
    case "receive":
      return {
        title: "Receber " + number + "?",
        body: "Os produtos entram no armazém " + (p.warehouseName ?? "") + ", o custo médio é recalculado e a compra fica registada nas despesas (uma por taxa de IVA). Não se desfaz.",
        confirm: "Receber",
        danger: false,
        toast: "Compra recebida",
      };
    case "cancel":
      return { title: "Cancelar " + number + "?", body: "A compra fica cancelada e não entra no stock.", confirm: "Cancelar compra", danger: true, toast: "Compra cancelada" };
    case "delete":
      return { title: "Apagar " + number + "?", body: "O rascunho é apagado.", confirm: "Apagar", danger: true, toast: "Rascunho apagado" };
  }
}

export interface PurchaseViewerProps {
  purchase: Purchase;
  canEdit: boolean;
  onClose: () => void;
  onEdit: () => void;
  onChanged: () => void;
}

export function PurchaseViewer({ purchase: p, canEdit, onClose, onEdit, onChanged }: PurchaseViewerProps) {
  const online = useOnline();
  const tenant = useTenant((t) => t.tenant);
  const [busy, setBusy] = useState(false);
  const [asking, setAsking] = useState<Ask | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const status = purchaseStatusOf(p.status);
  const offlineTitle = online ? undefined : NEEDS_INTERNET;

  const act = async (call: () => Promise<unknown>, success: string) => {
    setBusy(true);
    try {
      await call();
      toaster.create({ type: "success", title: success });
      onChanged();
      onClose();
    } catch (e) {
      toaster.create({ type: "error", title: errorMessage(e) || ACTION_FAILED });
    } finally {
      setBusy(false);
    }
  };

  const confirmCall = (kind: Ask) => {
    if (kind === "receive") return () => purchasesApi.receive(p.id, { warehouseId: p.warehouseId, items: p.items.map((l) => ({ productId: l.productId ?? "", quantity: l.quantity })) });
    if (kind === "cancel") return () => purchasesApi.cancel(p.id);
    return () => purchasesApi.remove(p.id);
  };

  const details = [formatDate(p.date), " · armazém ", p.warehouseName ?? "", p.documentNumber ? " · factura " + p.documentNumber : "", p.paymentMethod ? " · " + p.paymentMethod : ""].join("");
  const draft = p.status === "DRAFT";
  const showFooter = canEdit && (draft || p.status === "RECEIVING");
  const ask = asking ? purchaseConfirm(asking, p) : null;

  return (
    <DrawerRoot open size="lg" onOpenChange={(e) => !e.open && !busy && onClose()}>
      <DrawerContent>
        <DrawerHeader>
          <DrawerTitle>
            <Flex gap="2" align="center">
              {"Compra " + (p.number ?? "")}
              <Badge colorPalette={status.color}>{status.label}</Badge>
            </Flex>
          </DrawerTitle>
        </DrawerHeader>
        <DrawerBody>
          <Stack gap="4">
            <Box>
              <Text>
                <Text as="span" fontWeight="bold">
                  {p.supplierName}
                </Text>
                {p.supplierNif ? " · NIF " + p.supplierNif : ""}
              </Text>
              <Text fontSize="sm" color="fg.muted">
                {details}
              </Text>
            </Box>
            <Table.Root size="sm">
              <Table.Header>
                <Table.Row>
                  <Table.ColumnHeader>Linha</Table.ColumnHeader>
                  <Table.ColumnHeader textAlign="end">Qtd</Table.ColumnHeader>
                  <Table.ColumnHeader textAlign="end">Custo</Table.ColumnHeader>
                  <Table.ColumnHeader textAlign="end">IVA</Table.ColumnHeader>
                </Table.Row>
              </Table.Header>
              <Table.Body>
                {p.items.map((l, i) => (
                  <Table.Row key={i}>
                    <Table.Cell>
                      {l.description}{" "}
                      {l.productId && (
                        <Badge variant="outline" size="sm">
                          stock
                        </Badge>
                      )}
                    </Table.Cell>
                    <Table.Cell textAlign="end" className="num">
                      {formatQty(l.quantity)}
                    </Table.Cell>
                    <Table.Cell textAlign="end" className="num">
                      {formatKz(l.unitCost)}
                    </Table.Cell>
                    <Table.Cell textAlign="end">{l.iva}%</Table.Cell>
                  </Table.Row>
                ))}
              </Table.Body>
            </Table.Root>
            <Box textAlign="end" className="num">
              <Text>Sem IVA {formatKz(p.subtotal)}</Text>
              <Text>IVA {formatKz(p.taxes)}</Text>
              <Text fontWeight="bold">Total {formatKz(p.total)}</Text>
            </Box>
            {p.status === "RECEIVED" && (
              <Text fontSize="sm">
                {"Recebida a " + formatDate(p.receivedAt, true) + (p.receivedByName ? " por " + p.receivedByName : "") + ". " + (p.expenseIds?.length ?? 0) + " despesa(s) registadas em Contabilidade."}
              </Text>
            )}
            <Flex gap="2" wrap="wrap" align="center">
              <Button size="sm" variant="outline" disabled={!tenant} onClick={() => tenant && printPurchase(p, tenant)}>
                <FileText /> {draft ? "PDF da nota de encomenda" : "PDF"}
              </Button>
              {p.attachment ? (
                <>
                  <Link
                    href={p.attachment.url}
                    onClick={(e) => {
                      e.preventDefault();
                      void openExternal(p.attachment!.url);
                    }}
                  >
                    <Paperclip size={14} /> {p.attachment.name}
                  </Link>
                  {canEdit && (
                    <Button size="sm" variant="ghost" disabled={!online || busy} title={offlineTitle} onClick={() => void act(() => purchasesApi.removeAttachment(p.id), "Ficheiro retirado")}>
                      Retirar
                    </Button>
                  )}
                </>
              ) : (
                canEdit && (
                  <>
                    <Button size="sm" variant="outline" disabled={!online || busy} title={offlineTitle} onClick={() => fileInput.current?.click()}>
                      <Paperclip /> Anexar factura do fornecedor
                    </Button>
                    <input
                      ref={fileInput}
                      type="file"
                      hidden
                      accept={ATTACHMENT_TYPES}
                      aria-label="Factura do fornecedor"
                      onChange={(e) => {
                        const file = e.target.files?.[0];
                        e.target.value = "";
                        if (file) void act(() => purchasesApi.attach(p.id, file), "Factura anexada");
                      }}
                    />
                  </>
                )
              )}
            </Flex>
          </Stack>
        </DrawerBody>
        {showFooter && (
          <DrawerFooter justifyContent="space-between">
            <Flex gap="2">
              {draft && (
                <Button variant="ghost" colorPalette="red" disabled={busy || !online} title={offlineTitle} onClick={() => setAsking("delete")}>
                  Apagar
                </Button>
              )}
            </Flex>
            <Flex gap="2">
              {draft && (
                <>
                  <Button variant="outline" disabled={busy || !online} title={offlineTitle} onClick={() => setAsking("cancel")}>
                    Cancelar compra
                  </Button>
                  <Button variant="outline" disabled={busy || !online} title={offlineTitle} onClick={onEdit}>
                    Editar
                  </Button>
                </>
              )}
              <Button colorPalette="brand" loading={busy} disabled={busy} onClick={() => setAsking("receive")}>
                Receber
              </Button>
            </Flex>
          </DrawerFooter>
        )}
        {!busy && <DrawerCloseTrigger />}
      </DrawerContent>
      <ConfirmDialog
        open={ask !== null}
        title={ask?.title}
        description={ask?.body}
        confirmLabel={ask?.confirm}
        danger={ask?.danger}
        onConfirm={() => asking && act(confirmCall(asking), ask!.toast)}
        onClose={() => setAsking(null)}
      />
    </DrawerRoot>
  );
}
