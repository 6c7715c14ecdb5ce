import { Combobox, Portal, Select, createListCollection, useFilter, useListCollection } from "@chakra-ui/react";
import { useContext, useEffect, useMemo } from "react";
import { OverlayContainer } from "./overlays";

export interface SelectOption {
  value: string;
  label: string;
}

export interface SelectFieldProps {
  value: string | null | undefined;
  onChange: (value: string) => void;
  options: readonly SelectOption[];
  size?: "sm" | "md" | "lg";
  placeholder?: string;
  searchable?: boolean;
  clearable?: boolean;
  disabled?: boolean;
  id?: string;
  mono?: boolean;
  width?: string;
  "aria-label"?: string;
}

const SEARCH_FROM = 6;
const positioning = { strategy: "fixed", flip: true, sameWidth: true } as const;
const toString = (o: SelectOption) => o.label;
const toValue = (o: SelectOption) => o.value;
// The kit's own names for these buttons are English.
const SELECT_TEXTS = { clearTriggerLabel: "Limpar" };
const COMBOBOX_TEXTS = { clearTriggerLabel: "Limpar", triggerLabel: "Mostrar opções" };

/** A single select; searchable by default when it has more than 6 options. Clearing gives "". */
export function SelectField(props: SelectFieldProps) {
  const searchable = props.searchable ?? props.options.length > SEARCH_FROM;
  return searchable ? <SearchSelect {...props} /> : <PlainSelect {...props} />;
}

function PlainSelect({ value, onChange, options, size = "md", placeholder = "Escolha…", clearable, disabled, id, mono, width, ...aria }: SelectFieldProps) {
  const collection = useMemo(() => createListCollection({ items: [...options], itemToString: toString, itemToValue: toValue }), [options]);
  const container = useContext(OverlayContainer) ?? undefined;
  return (
    <Select.Root
      translations={SELECT_TEXTS}
      collection={collection}
      size={size}
      width={width}
      disabled={disabled}
      ids={id ? { trigger: id } : undefined}
      value={value ? [value] : []}
      onValueChange={(e) => onChange(e.value[0] ?? "")}
      positioning={positioning}
      fontFamily={mono ? "mono" : undefined}
    >
      <Select.HiddenSelect />
      <Select.Control>
        <Select.Trigger aria-label={aria["aria-label"]}>
          <Select.ValueText placeholder={placeholder} />
        </Select.Trigger>
        <Select.IndicatorGroup>
          {clearable && <Select.ClearTrigger />}
          <Select.Indicator />
        </Select.IndicatorGroup>
      </Select.Control>
      <Portal container={container}>
        <Select.Positioner zIndex={2000}>
          <Select.Content>
            {collection.items.map((o) => (
              <Select.Item item={o} key={o.value}>
                {o.label}
                <Select.ItemIndicator />
              </Select.Item>
            ))}
          </Select.Content>
        </Select.Positioner>
      </Portal>
    </Select.Root>
  );
}

function SearchSelect({ value, onChange, options, size = "md", placeholder = "Escolha…", clearable, disabled, id, mono, width, ...aria }: SelectFieldProps) {
  const { contains } = useFilter({ sensitivity: "base" });
  const { collection, filter, set } = useListCollection<SelectOption>({
    initialItems: [...options],
    filter: contains,
    itemToString: toString,
    itemToValue: toValue,
  });
  useEffect(() => set([...options]), [options, set]);
  const chosen = options.find((o) => o.value === value);
  const container = useContext(OverlayContainer) ?? undefined;
  return (
    <Combobox.Root
      translations={COMBOBOX_TEXTS}
      collection={collection}
      size={size}
      width={width}
      disabled={disabled}
      ids={id ? { input: id } : undefined}
      value={chosen ? [chosen.value] : []}
      defaultInputValue={chosen?.label ?? ""}
      onValueChange={(e) => onChange(e.value[0] ?? "")}
      onInputValueChange={(e) => filter(e.inputValue)}
      onOpenChange={(e) => {
        if (e.open) filter("");
      }}
      openOnClick
      positioning={positioning}
      fontFamily={mono ? "mono" : undefined}
    >
      <Combobox.Control>
        <Combobox.Input placeholder={placeholder} aria-label={aria["aria-label"]} />
        <Combobox.IndicatorGroup>
          {clearable && <Combobox.ClearTrigger />}
          <Combobox.Trigger />
        </Combobox.IndicatorGroup>
      </Combobox.Control>
      <Portal container={container}>
        <Combobox.Positioner zIndex={2000}>
          <Combobox.Content>
            <Combobox.Empty>Sem resultados</Combobox.Empty>
            {collection.items.map((o) => (
              <Combobox.Item item={o} key={o.value}>
                {o.label}
                <Combobox.ItemIndicator />
              </Combobox.Item>
            ))}
          </Combobox.Content>
        </Combobox.Positioner>
      </Portal>
    </Combobox.Root>
  );
}
