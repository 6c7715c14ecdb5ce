import { Box, Input, Text, type InputProps } from "@chakra-ui/react";
import { useEffect, useId, useRef, useState } from "react";

export const SUGGEST_DELAY_MS = 250;
export const SUGGEST_LIMIT = 6;
const CLOSE_DELAY_MS = 120;

export interface SuggestProps<T> extends Omit<InputProps, "value" | "onChange"> {
  value: string;
  onChange: (value: string) => void;
  search: (term: string) => Promise<T[]> | T[];
  getLabel: (item: T) => string;
  getHint?: (item: T) => string | null | undefined;
  onPick: (item: T) => void;
  /** How many suggestions show; 6 unless given. */
  limit?: number;
}

/** A text input with up to 6 suggestions below it, searched 250 ms after the last change. */
export function Suggest<T>({ value, onChange, search, getLabel, getHint, onPick, limit = SUGGEST_LIMIT, onKeyDown, onFocus, onBlur, ...rest }: SuggestProps<T>) {
  const [open, setOpen] = useState(false);
  const [answer, setAnswer] = useState<{ term: string; items: T[] }>({ term: "", items: [] });
  const [highlight, setHighlight] = useState(0);
  const latestTerm = useRef("");
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const listId = useId();
  const term = value.trim();
  latestTerm.current = term;

  useEffect(() => {
    if (!open || term === "") return;
    const t = setTimeout(() => {
      Promise.resolve()
        .then(() => search(term))
        .then(
          (items) => {
            // an answer for an older term is dropped
            if (latestTerm.current === term) setAnswer({ term, items: items ?? [] });
          },
          () => {
            // search errors only mean no suggestions
          },
        );
    }, SUGGEST_DELAY_MS);
    return () => clearTimeout(t);
  }, [term, open, search]);

  useEffect(() => () => {
    if (closeTimer.current) clearTimeout(closeTimer.current);
  }, []);

  const suggestions = answer.term === term ? answer.items.slice(0, limit) : [];
  const onlyOneEqual = suggestions.length === 1 && getLabel(suggestions[0]) === value;
  const shown = open && suggestions.length > 0 && !onlyOneEqual;
  const active = Math.min(highlight, Math.max(0, suggestions.length - 1));
  const optionId = (i: number) => `${listId}-${i}`;

  const pick = (item: T) => {
    onPick(item);
    setOpen(false);
  };

  return (
    <Box position="relative" width="full">
      <Input
        {...rest}
        value={value}
        role="combobox"
        aria-expanded={shown}
        aria-controls={listId}
        aria-autocomplete="list"
        // a screen reader follows the highlight while the focus stays in the input
        aria-activedescendant={shown ? optionId(active) : undefined}
        autoComplete="off"
        onChange={(e) => {
          onChange(e.target.value);
          setOpen(true);
          setHighlight(0);
        }}
        onFocus={(e) => {
          if (closeTimer.current) clearTimeout(closeTimer.current);
          setOpen(true);
          onFocus?.(e);
        }}
        onBlur={(e) => {
          closeTimer.current = setTimeout(() => setOpen(false), CLOSE_DELAY_MS);
          onBlur?.(e);
        }}
        onKeyDown={(e) => {
          if (shown) {
            if (e.key === "ArrowDown") {
              e.preventDefault();
              setHighlight(Math.min(active + 1, suggestions.length - 1));
            } else if (e.key === "ArrowUp") {
              e.preventDefault();
              setHighlight(Math.max(active - 1, 0));
            } else if (e.key === "Enter") {
              e.preventDefault();
              pick(suggestions[active]);
            } else if (e.key === "Escape") {
              e.preventDefault();
              setOpen(false);
            }
          }
          onKeyDown?.(e);
        }}
      />
      {shown && (
        <Box
          id={listId}
          role="listbox"
          position="absolute"
          top="calc(100% + 4px)"
          left="0"
          right="0"
          zIndex="dropdown"
          bg="bg.panel"
          borderWidth="1px"
          borderColor="border"
          borderRadius="l2"
          boxShadow="md"
          py="1"
        >
          {suggestions.map((item, i) => (
            <Box
              key={i}
              id={optionId(i)}
              role="option"
              aria-selected={i === active}
              px="3"
              py="1.5"
              cursor="pointer"
              bg={i === active ? "bg.muted" : undefined}
              onMouseEnter={() => setHighlight(i)}
              onMouseDown={(e) => {
                e.preventDefault(); // keep the focus in the input
                pick(item);
              }}
            >
              <Text fontSize="sm">{getLabel(item)}</Text>
              {getHint?.(item) && (
                <Text fontSize="xs" color="fg.muted">
                  {getHint(item)}
                </Text>
              )}
            </Box>
          ))}
        </Box>
      )}
    </Box>
  );
}
