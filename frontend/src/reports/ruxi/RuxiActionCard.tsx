// A proposal of the assistant as a card: what it would do, its state, and the buttons that settle it.
import { Badge, Box, Button, Grid, HStack, Link, Separator, Spinner, Stack, Text } from "@chakra-ui/react";
import { ArrowRight } from "lucide-react";
import { Link as RouterLink } from "react-router";
import type { RuxiAction } from "../../core/api/endpoints/ruxi";
import { formatKz, formatQty } from "../../domain/format";

const BADGES: Record<string, { label: string; palette: string }> = {
  RUNNING: { label: "A executar…", palette: "blue" },
  DONE: { label: "Feito", palette: "green" },
  FAILED: { label: "Falhou", palette: "red" },
  CANCELLED: { label: "Cancelado", palette: "gray" },
  EXPIRED: { label: "Expirou", palette: "gray" },
};

export interface RuxiActionCardProps {
  action: RuxiAction;
  onConfirm: () => void;
  onCancel: () => void;
}

function Row({ label, value, bold }: { label: string; value: string; bold?: boolean }) {
  return (
    <HStack justify="space-between" fontWeight={bold ? "bold" : undefined}>
      <Text>{label}</Text>
      <Text className="num">{value}</Text>
    </HStack>
  );
}

export function RuxiActionCard({ action, onConfirm, onCancel }: RuxiActionCardProps) {
  const card = action.card ?? { title: "", lines: [] };
  const badge = BADGES[action.status];
  const running = action.status === "RUNNING";
  const open = action.status === "PENDING" || running;
  const items = card.items ?? [];
  const totals = card.totals;
  return (
    <Box
      borderWidth="1px"
      borderColor={card.danger ? "border.error" : "border.emphasized"}
      rounded="l3"
      p="4"
      bg="bg.panel"
      data-testid="ruxi-action"
    >
      <Stack gap="3" fontSize="sm">
        <HStack justify="space-between" align="start">
          <Text fontWeight="bold">{card.title}</Text>
          {badge && (
            <Badge colorPalette={badge.palette} variant="subtle">
              {badge.label}
            </Badge>
          )}
        </HStack>
        {card.lines?.length > 0 && (
          <Grid templateColumns="auto 1fr" columnGap="4" rowGap="1">
            {card.lines.map((l, i) => (
              <Box key={i} display="contents">
                <Text color="fg.muted">{l.label}</Text>
                <Text wordBreak="break-all" overflowWrap="anywhere">
                  {l.value}
                </Text>
              </Box>
            ))}
          </Grid>
        )}
        {items.length > 0 && (
          <>
            <Separator />
            <Stack gap="2">
              {items.map((it, i) => (
                <HStack key={i} justify="space-between" align="start">
                  <Box>
                    <Text>{it.description}</Text>
                    <Text fontSize="xs" color="fg.muted">
                      {formatQty(it.quantity)} × {formatKz(it.unitPrice)} · IVA {it.iva}%
                    </Text>
                  </Box>
                  <Text className="num">{formatKz(it.quantity * it.unitPrice)}</Text>
                </HStack>
              ))}
            </Stack>
          </>
        )}
        {totals && (
          <>
            <Separator />
            <Stack gap="1">
              <Row label="Subtotal" value={formatKz(totals.subtotal)} />
              <Row label="IVA" value={formatKz(totals.taxes)} />
              {!!totals.discount && <Row label="Desconto" value={"−" + formatKz(totals.discount)} />}
              <Row label="Total" value={formatKz(totals.total)} bold />
            </Stack>
          </>
        )}
        {action.error && <Text color="fg.error">{action.error}</Text>}
        {action.status === "DONE" && action.result && (
          <HStack justify="space-between" gap="3">
            <Text color="fg.success">{action.result.text}</Text>
            {action.result.link && (
              <Link asChild color="brand.fg" fontWeight="medium">
                <RouterLink to={action.result.link}>
                  Abrir <ArrowRight size={14} />
                </RouterLink>
              </Link>
            )}
          </HStack>
        )}
        {action.status === "EXPIRED" && <Text color="fg.muted">A proposta expirou. Peça de novo ao Ruxi.</Text>}
        {open && (
          <HStack justify="flex-end" gap="2">
            <Button size="sm" rounded="full" variant="outline" disabled={running} onClick={onCancel}>
              Cancelar
            </Button>
            <Button size="sm" rounded="full" aria-label="Confirmar" colorPalette={card.danger ? "red" : "brand"} loading={running} spinner={<Spinner size="xs" />} onClick={onConfirm}>
              Confirmar
            </Button>
          </HStack>
        )}
      </Stack>
    </Box>
  );
}
