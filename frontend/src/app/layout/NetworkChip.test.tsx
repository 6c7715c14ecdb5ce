import "fake-indexeddb/auto";
import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { freshPage, memorySecrets } from "../../core/api/testing";
import { NetworkChip } from "./NetworkChip";
import { setSyncChipCounter, type SyncChipState } from "./syncChip";
import { syncOutcomeToast } from "./syncTexts";
import { toaster } from "../../shell/widgets/toaster";
import { renderWithKit } from "../../shell/widgets/testKit";

type Counts = Omit<SyncChipState, "syncing">;
const NONE: Counts = { pending: 0, savedAt: null, staleSales: 0, staleOther: 0 };

function Where() {
  return <p data-testid="where">{useLocation().pathname}</p>;
}

async function openChip(counts: Counts, online = true) {
  if (!online) vi.stubGlobal("navigator", { ...navigator, onLine: false });
  setSyncChipCounter(async () => counts);
  renderWithKit(
    <MemoryRouter initialEntries={["/app"]}>
      <NetworkChip />
      <Routes>
        <Route path="*" element={<Where />} />
      </Routes>
    </MemoryRouter>,
  );
  await act(async () => {});
  fireEvent.click(screen.getByRole("button", { name: online ? "Ligação: Online" : "Ligação: Sem internet" }));
  return screen.findByRole("menu");
}

beforeEach(() => freshPage(memorySecrets()));
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  setSyncChipCounter(async () => NONE);
});

describe("network chip menu", () => {
  it.each<[string, Counts, boolean, string[], string[]]>([
    ["nothing queued and no offline copy", NONE, true, ["A app está ligada à internet.", "Ainda sem cópia para trabalhar sem internet."], ["por sincronizar"]],
    [
      "two queued, one own stale sale, offline",
      { ...NONE, pending: 2, staleSales: 1, savedAt: new Date(Date.now() - 5 * 60000).toISOString() },
      false,
      ["2 por sincronizar", "1 venda espera há mais de 24 horas para ser emitida. Ligue o aparelho à internet.", "Dados guardados há 5 min"],
      ["A app está ligada à internet."],
    ],
    [
      "three stale sales of another account",
      { ...NONE, staleOther: 3 },
      true,
      ["3 vendas de outra conta estão neste aparelho há mais de 24 horas. Não saem com esta sessão."],
      ["por sincronizar"],
    ],
  ])("%s", async (_name, counts, online, present, absent) => {
    const menu = await openChip(counts, online);
    for (const text of present) expect(menu.textContent).toContain(text);
    for (const text of absent) expect(menu.textContent).not.toContain(text);
  });

  it("offline, the two internet actions are disabled with their reason; the queue stays reachable", async () => {
    await openChip(NONE, false);
    for (const name of ["Sincronizar agora", "Actualizar dados para trabalhar sem internet"]) {
      const item = screen.getByRole("menuitem", { name });
      expect(item.getAttribute("aria-disabled") ?? item.getAttribute("data-disabled")).not.toBeNull();
      expect(item.getAttribute("title")).toBe("Precisa de internet");
    }
    fireEvent.click(screen.getByRole("menuitem", { name: "Ver o que falta sincronizar" }));
    expect(screen.getByTestId("where").textContent).toBe("/app/sincronizacao");
  });
});

describe("Sincronizar agora", () => {
  it("tells what the pass did in a toast", async () => {
    const created = vi.spyOn(toaster, "create");
    await openChip(NONE);
    fireEvent.click(screen.getByRole("menuitem", { name: "Sincronizar agora" }));
    await vi.waitFor(() => expect(created.mock.calls.map(([t]) => t.title)).toContain("Nada por sincronizar."), { timeout: 10000 });
    expect(created.mock.calls[0][0]).toMatchObject({ type: "loading" });
    created.mockRestore();
  });

  it.each<[string, Parameters<typeof syncOutcomeToast>[0], string]>([
    ["no engine answer", undefined, "Nada por sincronizar."],
    ["two sent", { done: [1, 2], failed: [], conflict: [], waiting: [], stopped: false }, "2 operações enviadas."],
    ["one failed and a conflict", { done: [1], failed: [2], conflict: [3], stopped: false }, "2 por resolver. Veja em Sincronização."],
    ["stopped early", { done: [], failed: [], stopped: true }, "A sincronização parou antes do fim. Volta a tentar sozinha."],
  ])("%s", (_n, result, title) => {
    expect(syncOutcomeToast(result).title).toBe(title);
  });

  it("the menu is never wider than the window", async () => {
    const menu = await openChip(NONE, false);
    expect(menu.outerHTML + document.head.innerHTML).toContain("min(24rem, calc(100vw - 2rem))");
  });
});
