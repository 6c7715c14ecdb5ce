// The receipt printer select as the station sees it: the entry chosen is named, the default too.
import { cleanup, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { PRINTER_KEY } from "../../print/printLayout";
import { renderWithKit } from "../../shell/widgets/testKit";
import { ReceiptPrinterSettings } from "./ReceiptPrinterSettings";

vi.mock("../../shell/bridge", () => ({ invokeHost: vi.fn(async () => ["Talao", "A4"]) }));

afterEach(() => {
  cleanup();
  localStorage.clear();
});

describe("receipt printer select", () => {
  it.each([
    [null, "Impressora predefinida do sistema"],
    ["Talao", "Talao"],
    ["Velha", "Velha"],
  ])("with %s stored the select reads %s", async (stored, shown) => {
    if (stored) localStorage.setItem(PRINTER_KEY, stored);
    renderWithKit(<ReceiptPrinterSettings />);
    const trigger = screen.getByRole("combobox", { name: "Impressora dos talões" });
    await waitFor(() => expect(trigger.textContent).toContain(shown));
    expect(trigger.textContent).not.toContain("Escolha…");
  });
});
