import "fake-indexeddb/auto";
import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { afterEach, describe, expect, it } from "vitest";
import type { AnswerOf } from "../../../core/api/contract";
import { answer, installFetch, on } from "../../../core/api/testing";
import { renderWithKit } from "../../../shell/widgets/testKit";
import { setSyncChipCounter } from "../syncChip";
import { NotificationsBell } from "./NotificationsBell";
import { freshScreenEachTest } from "../../../shell/screenTesting";

const notice = (i: number, seen = false) => ({ id: "n" + i, kind: "stock_low", severity: "warning", title: "Aviso " + i, body: "Corpo " + i, link: "/app/stock?low=1", at: "2025-03-04T23:30:00Z", seen, count: 1 });

function Where() {
  const at = useLocation();
  return (
    <>
      <p data-testid="where">{at.pathname}</p>
      <p data-testid="search">{at.search}</p>
    </>
  );
}

async function showBell(items: AnswerOf<"/notifications", "get">["items"]) {
  const fake = installFetch(on("/api/notifications", answer("/notifications", "get", 200, { items })), on("/api/notifications/seen", answer("/notifications/seen", "post", 200, { success: true, marked: 1 })));
  renderWithKit(
    <MemoryRouter initialEntries={["/app"]}>
      <NotificationsBell />
      <Routes>
        <Route path="*" element={<Where />} />
      </Routes>
    </MemoryRouter>,
  );
  await act(async () => {});
  return fake;
}


freshScreenEachTest();
afterEach(() => {
  setSyncChipCounter(async () => ({ pending: 0, savedAt: null, staleSales: 0, staleOther: 0 }));
});

describe("notifications bell", { timeout: 30000 }, () => {
  it("opening it with 150 unseen sends the first 100 ids and clears the badge for all", async () => {
    const fake = await showBell(Array.from({ length: 150 }, (_, i) => notice(i)));
    // Role queries over 150 notices are slow: the bell is found by its tour anchor.
    const bell = document.querySelector<HTMLElement>('[data-tour="header-notifications"]')!;
    await waitFor(() => expect(bell.getAttribute("aria-label")).toBe("Notificações, 150 novas"));
    expect(bell.textContent).toContain("9+");
    fireEvent.click(bell);
    await screen.findByText("150 avisos");
    await waitFor(() => expect(fake.to("/api/notifications/seen")).toHaveLength(1));
    const sent = fake.to("/api/notifications/seen")[0].json as { ids: string[] };
    expect(sent.ids).toEqual(Array.from({ length: 100 }, (_, i) => "n" + i));
    expect(bell.getAttribute("aria-label")).toBe("Notificações");
    expect(bell.textContent).not.toContain("9+");
  });

  it("opening it when everything is seen makes no call", async () => {
    const fake = await showBell([notice(1, true)]);
    fireEvent.click(await screen.findByRole("button", { name: "Notificações" }));
    await screen.findByText("1 aviso");
    expect(screen.queryByRole("img", { name: "Novo" })).toBeNull();
    expect(fake.to("/api/notifications/seen")).toHaveLength(0);
  });

  it("clicking a notice opens its page", async () => {
    await showBell([notice(1)]);
    fireEvent.click(await screen.findByRole("button", { name: "Notificações, 1 nova" }));
    fireEvent.click(await screen.findByText("Aviso 1"));
    await waitFor(() => expect(screen.getByTestId("where").textContent).toBe("/app/stock"));
  });

  it("a weekly copy that failed, as the service tells it, opens the backups tab", async () => {
    // GET /api/notifications after the night's copy failed.
    const failed = {
      at: "2026-12-18T02:00:02.545Z",
      body: "Não foi possível gravar a cópia de segurança. Tente de novo mais tarde. O Zuvarento tenta de novo na próxima noite; pode fazer uma cópia agora.",
      count: 1,
      id: "backup_failed:2026-12-18T02:00:02.545Z",
      kind: "backup_failed",
      link: "/app/empresa?tab=backup",
      seen: false,
      severity: "danger",
      title: "A cópia automática falhou",
    };
    await showBell([failed]);
    fireEvent.click(await screen.findByRole("button", { name: "Notificações, 1 nova" }));
    expect(await screen.findByText(failed.body)).toBeTruthy();
    fireEvent.click(screen.getByText("A cópia automática falhou"));
    await waitFor(() => expect(screen.getByTestId("where").textContent).toBe("/app/empresa"));
    expect(screen.getByTestId("search").textContent).toBe("?tab=backup");
  });

  it("without notices says all is in order", async () => {
    await showBell([]);
    fireEvent.click(await screen.findByRole("button", { name: "Notificações" }));
    expect(await screen.findByText("Está tudo em ordem")).toBeTruthy();
  });

  it("shows the stale-queue notice first, always unseen and without the new dot", async () => {
    setSyncChipCounter(async () => ({ pending: 2, savedAt: null, staleSales: 0, staleOther: 2 }));
    await showBell([notice(1, true)]);
    fireEvent.click(await screen.findByRole("button", { name: "Notificações, 1 nova" }));
    await screen.findByText("Aviso 1");
    const titles = screen.getAllByText(/Vendas por enviar|Aviso/).map((e) => e.textContent);
    expect(titles).toEqual(["Vendas por enviar há mais de 24 horas neste aparelho", "Aviso 1"]);
    expect(screen.queryByRole("img", { name: "Novo" })).toBeNull();
    expect(screen.getByRole("button", { name: "Notificações, 1 nova" })).toBeTruthy();
  });
});
