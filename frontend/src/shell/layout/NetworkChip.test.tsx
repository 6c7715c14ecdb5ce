import { ChakraProvider } from "@chakra-ui/react";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { freshPage, memorySecrets } from "../../core/api/testing";
import { system } from "../theme/theme";
import { NetworkChip } from "./NetworkChip";
import { setSyncChipCounter, type SyncChipState } from "./syncChip";

type Counts = Omit<SyncChipState, "syncing">;
const NONE: Counts = { pending: 0, savedAt: null, staleSales: 0, staleOther: 0 };

function Where() {
  return <p data-testid="where">{useLocation().pathname}</p>;
}

async function openChip(counts: Counts, online = true) {
  if (!online) vi.stubGlobal("navigator", { ...navigator, onLine: false });
  setSyncChipCounter(async () => counts);
  render(
    <ChakraProvider value={system}>
      <MemoryRouter initialEntries={["/app"]}>
        <NetworkChip />
        <Routes>
          <Route path="*" element={<Where />} />
        </Routes>
      </MemoryRouter>
    </ChakraProvider>,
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
