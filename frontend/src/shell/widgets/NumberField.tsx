import { Input, type InputProps } from "@chakra-ui/react";
import { useLayoutEffect, useRef, useState, type ChangeEvent } from "react";
import { applyNumberEdit, displayText, focusText } from "./numberText";

export interface NumberFieldProps extends Omit<InputProps, "value" | "onChange" | "max"> {
  value: number | null;
  onChange: (value: number | null) => void;
  decimals?: number;
  max?: number;
  money?: boolean;
}

/** A pt-AO number input: keeps the typed text while focused, shows the formatted value otherwise. */
export function NumberField({ value, onChange, decimals = 2, max, money = false, onFocus, onBlur, ...rest }: NumberFieldProps) {
  const [editing, setEditing] = useState<string | null>(null);
  const ref = useRef<HTMLInputElement>(null);
  const caret = useRef<number | null>(null);

  useLayoutEffect(() => {
    if (caret.current !== null && ref.current && document.activeElement === ref.current) {
      ref.current.setSelectionRange(caret.current, caret.current);
      caret.current = null;
    }
  });

  const handleChange = (e: ChangeEvent<HTMLInputElement>) => {
    const raw = e.target.value;
    const edit = applyNumberEdit(raw, e.target.selectionStart ?? raw.length, decimals, money, max);
    // refused: the controlled input keeps its old text
    if (!edit) return;
    caret.current = edit.caret;
    setEditing(edit.text);
    onChange(edit.value);
  };

  return (
    <Input
      ref={ref}
      inputMode={decimals === 0 ? "numeric" : "decimal"}
      autoComplete="off"
      {...rest}
      value={editing ?? displayText(value, decimals, money)}
      onChange={handleChange}
      onFocus={(e) => {
        setEditing(focusText(value, decimals, money));
        onFocus?.(e);
      }}
      onBlur={(e) => {
        setEditing(null);
        onBlur?.(e);
      }}
    />
  );
}

type FieldProps = Omit<NumberFieldProps, "decimals" | "money">;

export function MoneyField(props: FieldProps) {
  return <NumberField placeholder="0,00" {...props} decimals={2} money />;
}

export function QuantityField(props: FieldProps) {
  return <NumberField {...props} decimals={3} />;
}

export function IntegerField(props: FieldProps) {
  return <NumberField {...props} decimals={0} />;
}
