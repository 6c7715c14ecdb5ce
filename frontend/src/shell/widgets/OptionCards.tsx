import { Box, Fieldset, Flex, SimpleGrid, Spinner, Text, VisuallyHidden } from "@chakra-ui/react";
import type { ReactNode } from "react";

export interface OptionCard<V extends string> {
  value: V;
  label: ReactNode;
  hint?: ReactNode;
  icon?: ReactNode;
}

export interface OptionCardsProps<V extends string> {
  legend: ReactNode;
  hideLegend?: boolean;
  name: string;
  value: V | null | undefined;
  onChange: (value: V) => void;
  options: readonly OptionCard<V>[];
  columns?: number;
  wideFrom?: "sm" | "md" | "lg" | "xl";
  figures?: boolean;
  disabled?: boolean;
  busy?: V | null;
  wrapLabels?: boolean;
}

/** Radio buttons shown as cards; a click calls onChange with the card's value, busy or not. */
export function OptionCards<V extends string>({
  legend, hideLegend, name, value, onChange, options, columns, wideFrom = "sm", figures, disabled, busy, wrapLabels,
}: OptionCardsProps<V>) {
  const cols = columns ?? options.length;
  return (
    <Fieldset.Root disabled={disabled}>
      {hideLegend ? (
        <VisuallyHidden asChild>
          <Fieldset.Legend>{legend}</Fieldset.Legend>
        </VisuallyHidden>
      ) : (
        <Fieldset.Legend>{legend}</Fieldset.Legend>
      )}
      <SimpleGrid columns={{ base: Math.min(2, cols), [wideFrom]: cols }} gap="2">
        {options.map((o) => {
          const chosen = o.value === value;
          return (
            <Box as="label" key={o.value} display="block" cursor={disabled ? "default" : "pointer"} opacity={disabled && !chosen ? 0.6 : 1} pointerEvents={disabled ? "none" : undefined}>
              <VisuallyHidden asChild>
                <input
                  type="radio"
                  name={name}
                  value={o.value}
                  checked={chosen}
                  disabled={disabled}
                  onChange={() => onChange(o.value)}
                  onClick={() => {
                    if (chosen) onChange(o.value);
                  }}
                />
              </VisuallyHidden>
              <Box
                data-chosen={chosen || undefined}
                borderRadius="l3"
                p="3"
                h="full"
                bg={chosen ? "bg.panel" : "bg.subtle"}
                borderWidth={chosen ? "2px" : "1px"}
                borderColor={chosen ? "fg" : "border.emphasized"}
                m={chosen ? "0" : "1px"}
                css={{ "input:focus-visible + &": { outline: "2px solid", outlineColor: "var(--chakra-colors-brand-focus-ring)", outlineOffset: "2px" } }}
              >
                <Flex align="center" gap="2">
                  {o.icon && (
                    <Box color={chosen ? "brand.fg" : "fg.muted"} flexShrink={0}>
                      {o.icon}
                    </Box>
                  )}
                  <Text flex="1" minW="0" fontWeight="bold" fontFamily={figures ? "mono" : undefined} fontSize={figures ? "lg" : undefined} truncate={!wrapLabels}>
                    {o.label}
                  </Text>
                  {busy === o.value ? <Spinner size="xs" /> : chosen ? <Text aria-hidden>✓</Text> : null}
                </Flex>
                {o.hint && (
                  <Text fontSize="xs" color="fg.muted" mt="1">
                    {o.hint}
                  </Text>
                )}
              </Box>
            </Box>
          );
        })}
      </SimpleGrid>
    </Fieldset.Root>
  );
}
