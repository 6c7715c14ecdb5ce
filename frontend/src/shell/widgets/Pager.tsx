import { Flex, IconButton, Text } from "@chakra-ui/react";
import { ChevronLeft, ChevronRight } from "lucide-react";

export type PagerItem = number | "ellipsis-start" | "ellipsis-end";

/** First and last page, the current one with one sibling each side, ellipses for the gaps. */
export function pagerItems(page: number, pages: number): PagerItem[] {
  const shown = new Set<number>([1, pages]);
  for (let p = page - 1; p <= page + 1; p++) if (p >= 1 && p <= pages) shown.add(p);
  const sorted = [...shown].sort((a, b) => a - b);
  const out: PagerItem[] = [];
  sorted.forEach((p, i) => {
    const prev = sorted[i - 1];
    if (prev !== undefined && p - prev === 2) out.push(prev + 1);
    else if (prev !== undefined && p - prev > 2) out.push(p < page ? "ellipsis-start" : "ellipsis-end");
    out.push(p);
  });
  return out;
}

export function pagerText(page: number, pageSize: number, total: number, noun: string): string {
  if (total <= 0) return `0 ${noun}`;
  const a = (page - 1) * pageSize + 1;
  const b = Math.min(total, page * pageSize);
  return `${a}–${b} de ${total} ${noun}`;
}

export interface PagerProps {
  page: number;
  pageSize: number;
  total: number;
  onChange: (page: number) => void;
  noun?: string;
}

export function Pager({ page, pageSize, total, onChange, noun = "resultados" }: PagerProps) {
  const pages = Math.max(1, Math.ceil(total / pageSize));
  return (
    <Flex align="center" justify="space-between" gap="3" wrap="wrap" py="2">
      <Text fontSize="sm" color="fg.muted" className="num">
        {pagerText(page, pageSize, total, noun)}
      </Text>
      {total > pageSize && (
        <Flex gap="1" align="center">
          <IconButton aria-label="Página anterior" size="sm" variant="ghost" disabled={page <= 1} onClick={() => onChange(page - 1)}>
            <ChevronLeft />
          </IconButton>
          {pagerItems(page, pages).map((item) =>
            typeof item === "number" ? (
              <IconButton
                key={item}
                aria-label={`Página ${item}`}
                aria-current={item === page ? "page" : undefined}
                size="sm"
                variant={item === page ? "solid" : "ghost"}
                colorPalette={item === page ? "brand" : undefined}
                onClick={() => onChange(item)}
              >
                {item}
              </IconButton>
            ) : (
              <Text key={item} px="1" color="fg.muted" aria-hidden>
                …
              </Text>
            ),
          )}
          <IconButton aria-label="Página seguinte" size="sm" variant="ghost" disabled={page >= pages} onClick={() => onChange(page + 1)}>
            <ChevronRight />
          </IconButton>
        </Flex>
      )}
    </Flex>
  );
}
