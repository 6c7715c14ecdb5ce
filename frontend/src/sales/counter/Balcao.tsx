// The counter (Balcão): product entry and the cart on the left, customer, totals and payment on
// the right, the till's actions in the header.
import { Badge, Box, Field, Button, Flex, IconButton, Input, Stack, Text } from "@chakra-ui/react";
import { Camera, List, ScanBarcode, Search, UserRound } from "lucide-react";
import { Suspense, lazy, memo, type RefObject } from "react";
import type { Product } from "../../domain/product";
import { useStoreStock } from "../../catalogue/stock/useStoreStock";
import { formatKz } from "../../domain/format";
import { Card, PageHeader, PageSkeleton, PendingBadge } from "../../shell/widgets/display";
import { MoneyField } from "../../shell/widgets/NumberField";
import { Tooltip } from "../../shell/widgets/overlays";
import { grossUnitPrice } from "../../domain/vat";
import { ProductPicker } from "../../catalogue/products/ProductPicker";
import { quantitiesByProduct } from "./cart";
import { CashCloseDialog } from "./CashCloseDialog";
import { CashMovementDialog, CashOpenForm } from "./CashForms";
import { CartTable } from "./CartTable";
import { CounterCustomerDialog } from "./CounterCustomerDialog";
import { CounterOfflineNotice, OfflineSalesPanel } from "./OfflineSalesPanel";
import { PaymentDialog } from "./PaymentDialog";
import { useCounter } from "./useCounter";
import type { CashSession } from "../../domain/cash";
import type { OfflineSale } from "./counter";
import type { Store } from "../../core/session/types";

const CameraScanDialog = lazy(() => import("./CameraScanDialog").then((m) => ({ default: m.CameraScanDialog })));

/** "Loja · Posto · caixa aberta por Ana · 3 vendas (1 200,00 Kz)"; parts without data are left out. */
export function counterDescription(store: Store | null, postoName: string | null, session: CashSession): string {
  const count = session.sales?.count ?? 0;
  const refunds = session.sales?.refunds ?? 0;
  const parts = [store?.name, postoName, "caixa aberta por " + (session.name || "—"), count + (count === 1 ? " venda" : " vendas")];
  if (refunds > 0) parts.push(refunds + (refunds === 1 ? " devolução" : " devoluções"));
  return parts.filter(Boolean).join(" · ") + " (" + formatKz(session.sales?.total ?? 0) + ")";
}

const OfflineState = memo(function OfflineState({
  online,
  offlineQueue,
  canSellOffline,
  sales,
  issuing,
  busy,
  onIssue,
  onRetry,
  onDrop,
}: {
  online: boolean;
  offlineQueue: boolean;
  canSellOffline: boolean;
  sales: readonly OfflineSale[];
  issuing: boolean;
  busy: string | null;
  onIssue: () => unknown;
  onRetry: (id: string) => unknown;
  onDrop: (id: string) => unknown;
}) {
  return (
    <>
      {!online && <CounterOfflineNotice offlineQueue={offlineQueue} canSellOffline={canSellOffline} />}
      <OfflineSalesPanel
        sales={sales}
        online={online}
        issuing={issuing}
        busy={busy}
        onIssue={() => void onIssue()}
        onRetry={(id) => void onRetry(id)}
        onDrop={(id) => void onDrop(id)}
      />
    </>
  );
});

function offlineStateOf(c: ReturnType<typeof useCounter>) {
  return {
    online: c.online,
    offlineQueue: c.offlineQueue,
    canSellOffline: c.canSellOffline,
    sales: c.offlineSales,
    issuing: c.issuing,
    busy: c.saleBusy,
    onIssue: c.issueQueuedNow,
    onRetry: c.retrySale,
    onDrop: c.dropSale,
  };
}

const Results = memo(function Results({ results, onPick }: { results: readonly Product[]; onPick: (p: Product) => void }) {
  if (results.length === 0) return null;
  return (
    <Card p="1" role="listbox" aria-label="Resultados">
      {results.map((p: Product) => (
        <Flex
          key={p.id}
          role="option"
          aria-selected={false}
          justify="space-between"
          gap="3"
          px="3"
          py="2"
          borderRadius="l2"
          cursor="pointer"
          _hover={{ bg: "bg.muted" }}
          onClick={() => onPick(p)}
        >
          <Text truncate>{p.name}</Text>
          <Text className="num" flexShrink={0}>
            {formatKz(grossUnitPrice({ unitPrice: p.price, iva: p.iva }))}
          </Text>
        </Flex>
      ))}
    </Card>
  );
});

/** The side panel's figures and its two buttons: what a scan changes on that side. */
const TotalsPanel = memo(function TotalsPanel({
  subtotal,
  taxes,
  total,
  canPay,
  printing,
  busyText,
  hasLines,
  onPay,
  onClear,
}: {
  subtotal: number;
  taxes: number;
  total: number;
  canPay: boolean;
  printing: boolean;
  busyText: string;
  hasLines: boolean;
  onPay: (open: boolean) => void;
  onClear: () => void;
}) {
  return (
    <Stack gap="4" flex="1 1 16rem" minW="0">
      <Stack gap="1" className="num">
        <Flex justify="space-between">
          <Text color="fg.muted">Sem IVA</Text>
          <Text>{formatKz(subtotal)}</Text>
        </Flex>
        <Flex justify="space-between">
          <Text color="fg.muted">IVA</Text>
          <Text>{formatKz(taxes)}</Text>
        </Flex>
        <Flex justify="space-between" align="baseline">
          <Text fontWeight="semibold">Total</Text>
          <Text fontSize="3xl" fontWeight="bold" data-testid="sale-total">
            {formatKz(total)}
          </Text>
        </Flex>
      </Stack>
      <Button size="xl" colorPalette="brand" disabled={!canPay} loading={printing} loadingText={busyText} onClick={() => onPay(true)}>
        Pagar (F4)
      </Button>
      {hasLines && (
        <Button variant="ghost" colorPalette="red" onClick={onClear}>
          Limpar venda
        </Button>
      )}
    </Stack>
  );
});

// The parts of the page that a scan does not change render only when their own props change.
const CounterHeader = memo(function CounterHeader({
  description,
  pending,
  cash,
  onMovement,
  onClose,
}: {
  description: string;
  pending: boolean;
  cash: boolean;
  onMovement: (type: "entrada" | "sangria") => void;
  onClose: () => void;
}) {
  return (
    <PageHeader
      title="Balcão"
      icon={<ScanBarcode />}
      description={description}
      actions={
        cash && (
          <>
            {pending && <PendingBadge />}
            <Button variant="outline" onClick={() => onMovement("entrada")}>
              Entrada
            </Button>
            <Button variant="outline" onClick={() => onMovement("sangria")}>
              Sangria
            </Button>
            <Button colorPalette="red" onClick={onClose}>
              Fechar caixa
            </Button>
          </>
        )
      }
    />
  );
});

const SearchBar = memo(function SearchBar({
  searchRef,
  onSubmit,
  onPicker,
  onCamera,
}: {
  searchRef: RefObject<HTMLInputElement | null>;
  onSubmit: () => unknown;
  onPicker: (open: boolean) => void;
  onCamera: (open: boolean) => void;
}) {
  return (
    <form
      onSubmit={(e) => {
        e.preventDefault();
        void onSubmit();
      }}
    >
      <Flex gap="2">
        <Input
          ref={searchRef}
          flex="1"
          minW="0"
          size="lg"
          autoFocus
          autoComplete="off"
          spellCheck={false}
          fontFamily="mono"
          // where every scan lands: its focus must show from across the counter
          focusRingWidth="3px"
          aria-label="Código ou nome do produto"
          placeholder="Leia o código de barras ou escreva o nome (F2)"
        />
        <Button type="submit" size="lg" colorPalette="brand" aria-label="Procurar">
          <Search />
          <Box as="span" hideBelow="2xl">
            Procurar
          </Box>
        </Button>
        <Button size="lg" variant="outline" title="Escolher na lista de produtos" aria-label="Produtos" onClick={() => onPicker(true)}>
          <List />
          <Box as="span" hideBelow="2xl">
            Produtos
          </Box>
        </Button>
        <Tooltip content="Ler o código com a câmara">
          <IconButton size="lg" variant="outline" aria-label="Ler o código com a câmara" onClick={() => onCamera(true)}>
            <Camera />
          </IconButton>
        </Tooltip>
      </Flex>
    </form>
  );
});

const CustomerPanel = memo(function CustomerPanel({
  customer,
  canDiscount,
  discountLimit,
  discount,
  discountOk,
  onCustomer,
  onDiscount,
}: {
  customer: { name: string; nif: string };
  canDiscount: boolean;
  discountLimit: number;
  discount: number | null;
  discountOk: boolean;
  onCustomer: (open: boolean) => void;
  onDiscount: (value: number | null) => void;
}) {
  return (
    <Stack gap="4" flex="1 1 16rem" minW="0">
      <Flex align="center" gap="2" minW="0">
        <UserRound size={18} />
        <Text fontWeight="semibold" truncate flex="1" data-testid="sale-customer">
          {customer.name}
        </Text>
        {customer.nif !== "999999999" && <Badge fontFamily="mono">{customer.nif}</Badge>}
      </Flex>
      <Button variant="outline" size="sm" onClick={() => onCustomer(true)}>
        Cliente (F8)
      </Button>
      {canDiscount && (
        <Field.Root>
          <Field.Label>
            {"Desconto (Kz) · até " + discountLimit + "%"}
          </Field.Label>
          <MoneyField
            value={discount}
            max={1e12}
            onChange={onDiscount}
            aria-invalid={!discountOk || undefined}
            aria-describedby={discountOk ? undefined : "discount-error"}
            borderColor={discountOk ? undefined : "border.error"}
          />
          {!discountOk && (
            <Text fontSize="sm" color="fg.error" id="discount-error">
              {"No máximo " + discountLimit + "% do total."}
            </Text>
          )}
        </Field.Root>
      )}
    </Stack>
  );
});

export default function Balcao() {
  const c = useCounter();
  const stock = useStoreStock();
  if (c.session === "loading") return <PageSkeleton />;
  if (c.session === null) {
    return (
      <Box>
        <PageHeader title="Balcão" icon={<ScanBarcode />} description={c.store?.name} />
        <OfflineState {...offlineStateOf(c)} />
        {c.access.can("cash") ? (
          <CashOpenForm postoId={c.station?.postoId ?? null} onOpened={c.setSession} />
        ) : (
          <Card p="6" maxW="28rem" mx="auto" mt="8">
            <Text>A caixa deste posto está fechada. Peça a quem gere a caixa para a abrir.</Text>
          </Card>
        )}
      </Box>
    );
  }
  const session = c.session;
  const busyText = c.tenant?.feMode === "interno" ? "A imprimir…" : "A validar na AGT…";
  return (
    <Box>
      <CounterHeader
        description={counterDescription(c.store, c.station?.postoName || null, session)}
        pending={session._pending === true}
        cash={c.access.can("cash")}
        onMovement={c.setMovement}
        onClose={c.closeCash}
      />
      <OfflineState {...offlineStateOf(c)} />
      {/* Two columns only while the cart keeps room for all its columns beside the 22rem panel; the
          wrap decides it from the page's own width (the sidebar, the window and the zoom included). */}
      <Flex wrap="wrap" gap="4" align="flex-start">
        <Stack gap="3" minW="0" flex="999 1 34rem">
          <SearchBar searchRef={c.searchRef} onSubmit={c.submitSearch} onPicker={c.setPickerOpen} onCamera={c.setCameraOpen} />
          <Results results={c.results} onPick={c.pickResult} />
          <Card p="2">
            <CartTable lines={c.lines} selected={c.selected} {...c.cartActions} />
          </Card>
        </Stack>
        <Card p="4" flex="1 1 22rem" minW="0" position="sticky" top="20">
          <Flex wrap="wrap" columnGap="6" rowGap="4" align="flex-start">
            <CustomerPanel
              customer={c.customer}
              canDiscount={c.access.can("discount")}
              discountLimit={c.access.discountLimit}
              discount={c.discount}
              discountOk={c.discountOk}
              onCustomer={c.setCustomerOpen}
              onDiscount={c.setDiscount}
            />
            <TotalsPanel
              subtotal={c.totals.subtotal}
              taxes={c.totals.taxes}
              total={c.totals.total}
              canPay={c.canPay}
              printing={c.printing}
              busyText={busyText}
              hasLines={c.lines.length > 0}
              onPay={c.setPaymentOpen}
              onClear={c.clearSale}
            />
          </Flex>
        </Card>
      </Flex>
      {c.paymentOpen && <PaymentDialog total={c.totals.total} offline={!c.online} onClose={() => c.setPaymentOpen(false)} onPay={c.emitSale} />}
      {c.customerOpen && <CounterCustomerDialog open onClose={() => c.setCustomerOpen(false)} onPick={c.setCustomer} />}
      {c.cameraOpen && (
        <Suspense fallback={null}>
          <CameraScanDialog open onClose={() => c.setCameraOpen(false)} onCode={(code) => void c.enterCode(code)} />
        </Suspense>
      )}
      {c.pickerOpen && (
        <ProductPicker
          open
          room={Math.max(1, 100 - c.lines.length)}
          addLabel="Adicionar à venda"
          stock={{ limit: stock.limit && !c.allowNegative, avail: stock.avail, ensure: stock.ensure, inDocument: quantitiesByProduct(c.lines) }}
          onClose={() => {
            c.setPickerOpen(false);
            c.focusSearch();
          }}
          onAdd={(chosen) => chosen.forEach(({ product, quantity }) => c.addToCart(product, quantity))}
        />
      )}
      {c.movement && (
        <CashMovementDialog
          session={session}
          type={c.movement}
          onClose={() => c.setMovement(null)}
          onDone={(next) => {
            c.setSession({ ...session, ...next });
            c.setMovement(null);
          }}
        />
      )}
      {c.closingOpen && (
        <CashCloseDialog
          session={session}
          company={c.tenant}
          onClose={() => c.setClosingOpen(false)}
          onClosed={() => {
            c.setClosingOpen(false);
            c.setSession(null);
          }}
        />
      )}
    </Box>
  );
}
