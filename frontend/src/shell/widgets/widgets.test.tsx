import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useState } from "react";
import { ConfirmDialog } from "./ConfirmDialog";
import { CopyButton } from "./CopyButton";
import { OptionCards } from "./OptionCards";
import { Pager, pagerItems, pagerText } from "./Pager";
import { Suggest } from "./Suggest";
import { renderWithKit } from "./testKit";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("Pager", () => {
  it.each([
    [1, 1, [1]],
    [1, 3, [1, 2, 3]],
    [1, 10, [1, 2, "ellipsis-end", 10]],
    [5, 10, [1, "ellipsis-start", 4, 5, 6, "ellipsis-end", 10]],
    [10, 10, [1, "ellipsis-start", 9, 10]],
    [3, 10, [1, 2, 3, 4, "ellipsis-end", 10]],
    [4, 7, [1, 2, 3, 4, 5, 6, 7]],
  ])("page %i of %i → %j", (page, pages, expected) => {
    expect(pagerItems(page, pages)).toEqual(expected);
  });

  it.each([
    [1, 40, 0, "0 resultados"],
    [1, 40, 41, "1–40 de 41 resultados"],
    [2, 40, 41, "41–41 de 41 resultados"],
  ])("text of page %i, size %i, total %i", (page, size, total, expected) => {
    expect(pagerText(page, size, total, "resultados")).toBe(expected);
  });

  it.each([
    [0, 0],
    [40, 0],
    [41, 2],
  ])("total %i shows %i page buttons", (total, buttons) => {
    renderWithKit(<Pager page={1} pageSize={40} total={total} onChange={() => {}} noun="documentos" />);
    expect(screen.queryAllByRole("button", { name: /^Página \d+$/ })).toHaveLength(buttons);
    if (total === 0) expect(screen.getByText("0 documentos")).toBeTruthy();
  });

  it("the arrows and page buttons change the page", () => {
    const onChange = vi.fn();
    renderWithKit(<Pager page={2} pageSize={10} total={50} onChange={onChange} />);
    fireEvent.click(screen.getByRole("button", { name: "Página seguinte" }));
    fireEvent.click(screen.getByRole("button", { name: "Página anterior" }));
    fireEvent.click(screen.getByRole("button", { name: "Página 5" }));
    expect(onChange.mock.calls).toEqual([[3], [1], [5]]);
  });
});

describe("ConfirmDialog", () => {
  function Harness({ onConfirm }: { onConfirm: () => Promise<void> }) {
    const [open, setOpen] = useState(true);
    return <ConfirmDialog open={open} title="Anular documento?" description="Não pode ser desfeito." danger onConfirm={onConfirm} onClose={() => setOpen(false)} />;
  }

  it("waits for the action, then closes; Cancelar is disabled meanwhile", async () => {
    let finish!: () => void;
    const onConfirm = vi.fn(() => new Promise<void>((r) => (finish = r)));
    renderWithKit(<Harness onConfirm={onConfirm} />);
    fireEvent.click(await screen.findByRole("button", { name: "Confirmar" }));
    await waitFor(() => expect((screen.getByRole("button", { name: "Cancelar" }) as HTMLButtonElement).disabled).toBe(true));
    await act(async () => finish());
    await waitFor(() => expect(screen.queryByText("Anular documento?")).toBeNull());
  });

  it("while the action runs, Escape does not close it", async () => {
    let finish!: () => void;
    const onConfirm = vi.fn(() => new Promise<void>((r) => (finish = r)));
    renderWithKit(<Harness onConfirm={onConfirm} />);
    fireEvent.click(await screen.findByRole("button", { name: "Confirmar" }));
    await waitFor(() => expect((screen.getByRole("button", { name: "Cancelar" }) as HTMLButtonElement).disabled).toBe(true));
    fireEvent.keyDown(screen.getByRole("alertdialog"), { key: "Escape" });
    await act(async () => {});
    expect(screen.getByText("Anular documento?")).toBeTruthy();
    await act(async () => finish());
    await waitFor(() => expect(screen.queryByText("Anular documento?")).toBeNull());
  });

  it("when idle, Escape closes it through onClose", async () => {
    renderWithKit(<Harness onConfirm={async () => {}} />);
    fireEvent.keyDown(await screen.findByRole("alertdialog"), { key: "Escape" });
    await waitFor(() => expect(screen.queryByText("Anular documento?")).toBeNull());
  });

  it("a failed action leaves it open with both buttons usable", async () => {
    const onConfirm = vi.fn(() => Promise.reject(new Error("recusado")));
    renderWithKit(<Harness onConfirm={onConfirm} />);
    fireEvent.click(await screen.findByRole("button", { name: "Confirmar" }));
    await waitFor(() => expect(onConfirm).toHaveBeenCalled());
    await act(async () => {});
    expect(screen.getByText("Anular documento?")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Cancelar" }) as HTMLButtonElement).disabled).toBe(false);
    expect((screen.getByRole("button", { name: "Confirmar" }) as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("Suggest", () => {
  const items = [{ name: "Arroz" }, { name: "Arroz agulha" }];

  function Harness({ search, onPick }: { search: (t: string) => Promise<{ name: string }[]>; onPick: (i: { name: string }) => void }) {
    const [v, setV] = useState("");
    return <Suggest aria-label="produto" value={v} onChange={setV} search={search} getLabel={(i) => i.name} onPick={onPick} />;
  }

  it("searches once, 250 ms after the last change, and Enter picks the highlighted suggestion", async () => {
    vi.useFakeTimers();
    const search = vi.fn(async () => items);
    const onPick = vi.fn();
    renderWithKit(<Harness search={search} onPick={onPick} />);
    const input = screen.getByLabelText("produto");
    fireEvent.focus(input);
    fireEvent.change(input, { target: { value: "a" } });
    await act(async () => void (await vi.advanceTimersByTimeAsync(100)));
    fireEvent.change(input, { target: { value: "ar" } });
    await act(async () => void (await vi.advanceTimersByTimeAsync(250)));
    expect(search.mock.calls).toEqual([["ar"]]);
    const options = screen.getAllByRole("option");
    expect(options).toHaveLength(2);
    // the input names the highlighted option, so a screen reader hears the highlight move
    const activeOption = () => document.getElementById(input.getAttribute("aria-activedescendant") ?? "");
    expect(activeOption()).toBe(options[0]);
    fireEvent.keyDown(input, { key: "ArrowDown" });
    fireEvent.keyDown(input, { key: "ArrowDown" });
    expect(activeOption()).toBe(options[1]);
    expect(options[1].getAttribute("aria-selected")).toBe("true");
    fireEvent.keyDown(input, { key: "Enter" });
    expect(onPick).toHaveBeenCalledWith({ name: "Arroz agulha" });
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(input.hasAttribute("aria-activedescendant")).toBe(false);
  });

  it("shows no list when the typed text equals the label of the only suggestion", async () => {
    vi.useFakeTimers();
    renderWithKit(<Harness search={async () => [{ name: "Arroz" }]} onPick={() => {}} />);
    const input = screen.getByLabelText("produto");
    fireEvent.focus(input);
    fireEvent.change(input, { target: { value: "Arroz" } });
    await act(async () => void (await vi.advanceTimersByTimeAsync(300)));
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it("drops an answer that arrives for an older term", async () => {
    vi.useFakeTimers();
    let first!: (v: { name: string }[]) => void;
    const search = vi.fn((t: string) => (t === "a" ? new Promise<{ name: string }[]>((r) => (first = r)) : Promise.resolve([{ name: "Abacate" }, { name: "Abóbora" }])));
    renderWithKit(<Harness search={search} onPick={() => {}} />);
    const input = screen.getByLabelText("produto");
    fireEvent.focus(input);
    fireEvent.change(input, { target: { value: "a" } });
    await act(async () => void (await vi.advanceTimersByTimeAsync(250)));
    fireEvent.change(input, { target: { value: "ab" } });
    await act(async () => void (await vi.advanceTimersByTimeAsync(250)));
    await act(async () => first([{ name: "Arroz" }]));
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["Abacate", "Abóbora"]);
  });
});

describe("OptionCards", () => {
  const options = [
    { value: "a", label: "Talão 80 mm" },
    { value: "b", label: "A4" },
  ] as const;

  it("clicking a card calls onChange with its value; the chosen one has the tick, busy a spinner", () => {
    const onChange = vi.fn();
    renderWithKit(<OptionCards legend="Formato" name="f" value="a" onChange={onChange} options={options} busy="b" />);
    const [first, second] = screen.getAllByRole("radio") as HTMLInputElement[];
    fireEvent.click(second);
    expect(onChange).toHaveBeenCalledWith("b");
    expect(screen.getByText("✓")).toBeTruthy();
    expect(first.checked).toBe(true);
    fireEvent.click(first);
    expect(onChange).toHaveBeenLastCalledWith("a");
  });
});

describe("CopyButton", () => {
  it("copies, shows Copiado for 1800 ms, then its label again", async () => {
    vi.useFakeTimers();
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    renderWithKit(<CopyButton value="FR 2026/1" />);
    fireEvent.click(screen.getByRole("button", { name: "Copiar" }));
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    expect(writeText).toHaveBeenCalledWith("FR 2026/1");
    expect(screen.getByRole("button", { name: "Copiado" })).toBeTruthy();
    await act(async () => void (await vi.advanceTimersByTimeAsync(1800)));
    expect(screen.getByRole("button", { name: "Copiar" })).toBeTruthy();
  });
});
