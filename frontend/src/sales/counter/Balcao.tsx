// The counter (Balcão): product entry and the cart on the left, customer, totals and payment on
// the right, the till's actions in the header.
import { Badge, Box, Field, Button, Flex, IconButton, Input, Stack, Text } from "@chakra-ui/react";
import { Camera, List, ScanBarcode, Search, UserRound } from "lucide-react";
import { Suspense, lazy, memo, useCallback, useRef, useState, type KeyboardEvent, type RefObject } from "react";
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
import styles from "./counter.module.css";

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
    offlineQueue: c.cash.offlineQueue,
    canSellOffline: c.canSellOffline,
    sales: c.offline.sales,
    issuing: c.offline.issuing,
    busy: c.offline.busy,
    onIssue: c.offline.issueNow,
    onRetry: c.offline.retry,
    onDrop: c.offline.drop,
  };
}

/** The hits of a search: one Tab stop after the search bar, reached also by ArrowDown from the code
 * field; the arrow keys move the active row, Enter adds it, Escape goes back to the code field. */
const Results = memo(function Results({
  results,
  listRef,
  onPick,
  onLeave,
}: {
  results: readonly Product[];
  listRef: RefObject<HTMLDivElement | null>;
  onPick: (p: Product) => void;
  onLeave: () => void;
}) {
  const [active, setActive] = useState(0);
  const [shown, setShown] = useState(results);
  if (shown !== results) {
    // A new search starts on its first row.
    setShown(results);
    setActive(0);
  }
  if (results.length === 0) return null;
  const current = Math.min(active, results.length - 1);
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp" || e.key === "Home" || e.key === "End") {
      e.preventDefault();
      const last = results.length - 1;
      setActive(e.key === "Home" ? 0 : e.key === "End" ? last : e.key === "ArrowDown" ? Math.min(last, current + 1) : Math.max(0, current - 1));
    } else if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      const product = results[current];
      if (product) onPick(product);
    } else if (e.key === "Escape") {
      onLeave();
    }
  };
  return (
    <Box
      bg="bg.panel"
      borderWidth="1px"
      borderColor="border.muted"
      borderRadius="l3"
      ref={listRef}
      p="1"
      role="listbox"
      aria-label="Resultados"
      tabIndex={0}
      aria-activedescendant={"result-" + current}
      onKeyDown={onKeyDown}
      className={styles.results}
    >
      {results.map((p: Product, i) => (
        <Flex
          key={p.id}
          id={"result-" + i}
          role="option"
          aria-selected={i === current}
          justify="space-between"
          gap="3"
          px="3"
          py="2"
          borderRadius="l2"
          cursor="pointer"
          _hover={{ bg: "bg.muted" }}
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => onPick(p)}
        >
          <Text truncate>{p.name}</Text>
          <Text className="num" flexShrink={0}>
            {formatKz(grossUnitPrice({ unitPrice: p.price, iva: p.iva }))}
          </Text>
        </Flex>
      ))}
    </Box>
  );
});

/** The side panel's figures and its two buttons: what a scan changes on that side. The figures are
 * plain elements; the buttons render only when their own props change. */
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
  onPay: () => void;
  onClear: () => void;
}) {
  return (
    <div className={styles.totals}>
      <div className={styles.figures + " num"}>
        <div className={styles.figure}>
          <p>Sem IVA</p>
          <p>{formatKz(subtotal)}</p>
        </div>
        <div className={styles.figure}>
          <p>IVA</p>
          <p>{formatKz(taxes)}</p>
        </div>
        <div className={styles.grand}>
          <p>Total</p>
          <p data-testid="sale-total">{formatKz(total)}</p>
        </div>
      </div>
      <PayButton canPay={canPay} printing={printing} busyText={busyText} onPay={onPay} />
      {hasLines && <ClearButton onClear={onClear} />}
    </div>
  );
});

const PayButton = memo(function PayButton({ canPay, printing, busyText, onPay }: { canPay: boolean; printing: boolean; busyText: string; onPay: () => void }) {
  return (
    <Button size="xl" colorPalette="brand" disabled={!canPay} loading={printing} loadingText={busyText} onClick={onPay}>
      Pagar (F4)
    </Button>
  );
});

const ClearButton = memo(function ClearButton({ onClear }: { onClear: () => void }) {
  return (
    <Button variant="ghost" colorPalette="red" onClick={onClear}>
      Limpar venda
    </Button>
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
  onDown,
  onPicker,
  onCamera,
}: {
  searchRef: RefObject<HTMLInputElement | null>;
  onSubmit: () => unknown;
  onDown: () => boolean;
  onPicker: () => void;
  onCamera: () => void;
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
          onKeyDown={(e) => {
            if (e.key === "ArrowDown" && onDown()) e.preventDefault();
            // A scan's Enter submits here: the form's own submission would first dispatch a
            // keypress, a text input and a click on the search button through the whole page.
            if (e.key === "Enter" && !e.nativeEvent.isComposing) {
              e.preventDefault();
              void onSubmit();
            }
          }}
          // the whole hint fits the field at the narrowest window; scans stay monospaced and large
          placeholder="Leia o código de barras ou escreva o nome (F2)"
          _placeholder={{ fontFamily: "body", fontSize: "sm" }}
        />
        <Button type="submit" size="lg" colorPalette="brand" aria-label="Procurar">
          <Search />
          <Box as="span" hideBelow="2xl">
            Procurar
          </Box>
        </Button>
        <Button size="lg" variant="outline" title="Escolher na lista de produtos" aria-label="Produtos" onClick={onPicker}>
          <List />
          <Box as="span" hideBelow="2xl">
            Produtos
          </Box>
        </Button>
        <Tooltip content="Ler o código com a câmara">
          <IconButton size="lg" variant="outline" aria-label="Ler o código com a câmara" onClick={onCamera}>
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
  onCustomer: () => void;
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
      <Button variant="outline" size="sm" onClick={onCustomer}>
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
  const { cart, entry, dialog } = c;
  const stock = useStoreStock();
  const resultsRef = useRef<HTMLDivElement>(null);
  const toResults = useCallback(() => {
    if (!resultsRef.current) return false;
    resultsRef.current.focus();
    return true;
  }, []);
  if (c.cash.session === "loading") return <PageSkeleton />;
  if (c.cash.session === null) {
    return (
      <Box>
        <PageHeader title="Balcão" icon={<ScanBarcode />} description={c.cash.store?.name} />
        <OfflineState {...offlineStateOf(c)} />
        {c.access.can("cash") ? (
          <CashOpenForm postoId={c.station?.postoId ?? null} onOpened={c.cash.setSession} />
        ) : (
          <Card p="6" maxW="28rem" mx="auto" mt="8">
            <Text>A caixa deste posto está fechada. Peça a quem gere a caixa para a abrir.</Text>
          </Card>
        )}
      </Box>
    );
  }
  const session = c.cash.session;
  const busyText = c.tenant?.feMode === "interno" ? "A imprimir…" : "A validar na AGT…";
  return (
    <div className={styles.page}>
      <CounterHeader
        description={counterDescription(c.cash.store, c.station?.postoName || null, session)}
        pending={session._pending === true}
        cash={c.access.can("cash")}
        onMovement={c.open.movement}
        onClose={c.closeCash}
      />
      <OfflineState {...offlineStateOf(c)} />
      {/* Two columns only while the cart keeps room for all its columns beside the 22rem panel; the
          wrap decides it from the page's own width (the sidebar, the window and the zoom included).
          Plain elements: every scan renders this layout again. */}
      <div className={styles.columns}>
        <div className={styles.entry}>
          <SearchBar searchRef={entry.searchRef} onSubmit={entry.submitSearch} onDown={toResults} onPicker={c.open.picker} onCamera={c.open.camera} />
          <Results results={entry.results} listRef={resultsRef} onPick={entry.pickResult} onLeave={entry.focusSearch} />
          <div className={styles.card + " " + styles.cartCard}>
            <CartTable lines={cart.lines} selected={cart.selected} {...c.cartActions} />
          </div>
        </div>
        <div className={styles.card + " " + styles.side}>
          <div className={styles.sideColumns}>
            <CustomerPanel
              customer={cart.customer}
              canDiscount={c.access.can("discount")}
              discountLimit={c.access.discountLimit}
              discount={cart.discount}
              discountOk={c.discountOk}
              onCustomer={c.open.customer}
              onDiscount={cart.setDiscount}
            />
            <TotalsPanel
              subtotal={cart.totals.subtotal}
              taxes={cart.totals.taxes}
              total={cart.totals.total}
              canPay={c.canPay}
              printing={c.emission.printing}
              busyText={busyText}
              hasLines={cart.lines.length > 0}
              onPay={c.open.payment}
              onClear={c.clearSale}
            />
          </div>
        </div>
      </div>
      {dialog?.kind === "payment" && <PaymentDialog total={cart.totals.total} offline={!c.online} onClose={() => c.closeDialog("payment")} onPay={c.pay} />}
      {dialog?.kind === "customer" && <CounterCustomerDialog open onClose={() => c.closeDialog("customer")} onPick={cart.setCustomer} />}
      {dialog?.kind === "camera" && (
        <Suspense fallback={null}>
          <CameraScanDialog open onClose={() => c.closeDialog("camera")} onCode={(code) => void entry.enterCode(code)} />
        </Suspense>
      )}
      {dialog?.kind === "picker" && (
        <ProductPicker
          open
          room={Math.max(1, 100 - cart.lines.length)}
          addLabel="Adicionar à venda"
          stock={{ limit: stock.limit && !c.cash.allowNegative, avail: stock.avail, ensure: stock.ensure, inDocument: quantitiesByProduct(cart.lines) }}
          onClose={() => {
            c.closeDialog("picker");
            entry.focusSearch();
          }}
          onAdd={(chosen) => chosen.forEach(({ product, quantity }) => entry.addToCart(product, quantity))}
        />
      )}
      {dialog?.kind === "movement" && (
        <CashMovementDialog
          session={session}
          type={dialog.movement}
          onClose={() => c.closeDialog("movement")}
          onDone={(next) => {
            c.cash.setSession({ ...session, ...next });
            c.closeDialog("movement");
          }}
        />
      )}
      {dialog?.kind === "closing" && (
        <CashCloseDialog
          session={session}
          company={c.tenant}
          onClose={() => c.closeDialog("closing")}
          onClosed={() => {
            c.closeDialog("closing");
            c.cash.setSession(null);
          }}
        />
      )}
    </div>
  );
}
