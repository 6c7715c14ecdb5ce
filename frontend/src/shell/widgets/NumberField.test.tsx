import { ChakraProvider, defaultSystem } from "@chakra-ui/react";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { IntegerField, MoneyField, QuantityField } from "./NumberField";

afterEach(cleanup);

function Harness({ kind, max, onValue }: { kind: "money" | "qty" | "int"; max?: number; onValue: (v: number | null) => void }) {
  const [v, setV] = useState<number | null>(null);
  const Field = kind === "money" ? MoneyField : kind === "qty" ? QuantityField : IntegerField;
  return (
    <ChakraProvider value={defaultSystem}>
      <Field aria-label="campo" value={v} max={max} onChange={(x) => { setV(x); onValue(x); }} />
    </ChakraProvider>
  );
}

function setup(kind: "money" | "qty" | "int", max?: number) {
  const onValue = vi.fn();
  render(<Harness kind={kind} max={max} onValue={onValue} />);
  const input = screen.getByLabelText("campo") as HTMLInputElement;
  act(() => input.focus());
  fireEvent.focus(input);
  return { input, onValue, type: (text: string) => fireEvent.change(input, { target: { value: text } }) };
}

describe("number fields", () => {
  it("money: 1.234,5 gives 1234.5, shows 1 234,5 and 1 234,50 after leaving", () => {
    const { input, onValue, type } = setup("money");
    expect(input.placeholder).toBe("0,00");
    type("1.234,5");
    expect(onValue).toHaveBeenLastCalledWith(1234.5);
    expect(input.value).toBe("1 234,5");
    fireEvent.blur(input);
    expect(input.value).toBe("1 234,50");
  });

  it("money: a value above max cannot be typed; letters change nothing", () => {
    const { input, onValue, type } = setup("money", 100);
    type("99");
    type("999");
    expect(input.value).toBe("99");
    expect(onValue).toHaveBeenLastCalledWith(99);
    type("99x");
    expect(input.value).toBe("99");
  });

  it("integer: 12,5 gives 125 and the numeric keypad", () => {
    const { input, onValue, type } = setup("int");
    expect(input.inputMode).toBe("numeric");
    type("12,5");
    expect(onValue).toHaveBeenLastCalledWith(125);
  });

  it("quantity: 0,1234 keeps 0,123; deleting all gives null", () => {
    const { input, onValue, type } = setup("qty");
    type("0,1234");
    expect(input.value).toBe("0,123");
    expect(onValue).toHaveBeenLastCalledWith(0.123);
    type("");
    expect(onValue).toHaveBeenLastCalledWith(null);
  });
});
