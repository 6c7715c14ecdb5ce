// The payment dialog by keyboard: the amount field has the focus, Enter pays only from it, and the
// four methods are one radio group.
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { renderWithKit } from "../../shell/widgets/testKit";
import { PaymentDialog } from "./PaymentDialog";

afterEach(cleanup);

function open() {
  const onPay = vi.fn(async () => {});
  const onClose = vi.fn();
  renderWithKit(<PaymentDialog total={1000} offline={false} onClose={onClose} onPay={onPay} />);
  const dialog = screen.getByRole("dialog");
  const amount = within(dialog).getByRole("textbox", { name: "Valor entregue (Kz)" }) as HTMLInputElement;
  return { dialog, amount, onPay, onClose };
}

describe("PaymentDialog by keyboard", () => {
  it("opens with the focus in the amount field", async () => {
    const { amount } = open();
    await waitFor(() => expect(document.activeElement).toBe(amount));
  });

  it("Enter in the amount field pays what is typed", () => {
    const { amount, onPay } = open();
    fireEvent.change(amount, { target: { value: "1500" } });
    fireEvent.keyDown(amount, { key: "Enter" });
    expect(onPay).toHaveBeenCalledWith([{ method: "Dinheiro", amount: 1500 }]);
  });

  it.each([
    ["Voltar", () => screen.getByRole("button", { name: "Voltar" })],
    ["Pagar o resto com outro método", () => screen.getByRole("button", { name: "Pagar o resto com outro método" })],
    ["the method TPA", () => screen.getByRole("radio", { name: "TPA" })],
    ["the dialog itself", () => screen.getByRole("dialog")],
  ])("Enter on %s issues nothing", (_name, target) => {
    const { onPay } = open();
    fireEvent.keyDown(target(), { key: "Enter" });
    expect(onPay).not.toHaveBeenCalled();
  });

  it("the methods are one group of radios: Enter on one chooses it, and what is paid follows", () => {
    const { amount, onPay } = open();
    const radios = screen.getAllByRole("radio") as HTMLInputElement[];
    expect(radios.map((r) => r.name)).toEqual(radios.map(() => radios[0].name));
    expect(radios.find((r) => r.checked)?.value).toBe("Dinheiro");
    fireEvent.keyDown(screen.getByRole("radio", { name: "TPA" }), { key: "Enter" });
    expect((screen.getByRole("radio", { name: "TPA" }) as HTMLInputElement).checked).toBe(true);
    expect(screen.getByRole("textbox", { name: "Valor (Kz)" })).toBe(amount);
    fireEvent.keyDown(amount, { key: "Enter" });
    expect(onPay).toHaveBeenCalledWith([{ method: "TPA", amount: 1000 }]);
  });

  it("a split moves the focus to the amount field, for the rest", async () => {
    const { amount } = open();
    fireEvent.change(amount, { target: { value: "400" } });
    fireEvent.click(screen.getByRole("button", { name: "Pagar o resto com outro método" }));
    await waitFor(() => expect(document.activeElement).toBe(amount));
    expect(within(screen.getByTestId("payments-taken")).getByText("Dinheiro")).toBeTruthy();
  });
});
