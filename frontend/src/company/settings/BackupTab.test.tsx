import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AnswerOf } from "../../core/api/contract";
import { tenantApi } from "../../core/api/endpoints";
import { refusal } from "../../core/api/testing";
import { useQueryCache } from "../../core/queryCache";
import { installFakeHost, removeFakeHost } from "../../shell/bridge/testHost";
import { Toaster } from "../../shell/widgets";
import { renderWithKit } from "../../shell/widgets/testKit";
import { formatDate } from "../../domain/format";
import { BackupTab } from "./BackupTab";
import { backupFailureText } from "./backupText";

// GET /api/tenant/backups's failure, as the service answers it after a weekly copy failed.
const FAILED = {
  at: "2026-12-18T02:00:02.545Z",
  attempts: 1,
  code: "BACKUP_FAILED",
  error: "Não foi possível gravar a cópia de segurança. Tente de novo mais tarde.",
  kind: "auto",
  nextTry: "2026-12-19T01:00:00.000Z",
} satisfies NonNullable<AnswerOf<"/tenant/backups", "get">["failure"]>;

const backup = { id: "bk1", kind: "manual", by: "Ana", createdAt: "2026-12-15T10:00:00Z", counts: { customers: 0, expenses: 0, invoices: 0, products: 12, purchases: 0, suppliers: 0 }, size: 300, url: "http://127.0.0.1:7001/api/public/backups/bk1?t=x&e=1&s=y", fileName: "zuvarento-copia.zip" } satisfies AnswerOf<"/tenant/backups", "get">["backups"][number];

beforeEach(() => {
  useQueryCache.getState().clear();
  vi.spyOn(tenantApi, "backups").mockResolvedValue({ backups: [], failure: null });
  vi.stubGlobal("fetch", vi.fn(async () => new Response(new Uint8Array([80, 75, 3, 4]), { status: 200 })));
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  removeFakeHost();
});

describe("BackupTab in the host", () => {
  it("saves a new copy through the save dialog and the file write, not a download window", async () => {
    const host = installFakeHost({ "plugin:dialog|save": () => "/home/dono/copia.zip", "plugin:fs|write_file": () => null });
    const open = vi.spyOn(window, "open");
    vi.spyOn(tenantApi, "createBackup").mockResolvedValue({ backup });
    renderWithKit(
      <>
        <BackupTab />
        <Toaster />
      </>,
    );
    fireEvent.click(await screen.findByRole("button", { name: "Fazer uma cópia agora" }));
    await waitFor(() => expect(host.commands()).toContain("plugin:fs|write_file"));
    expect(host.calls.find((c) => c[0] === "plugin:dialog|save")?.[1]).toEqual({ options: { defaultPath: "zuvarento-copia.zip" } });
    expect(host.calls.find((c) => c[0] === "plugin:fs|write_file")?.[1]).toEqual({ path: "/home/dono/copia.zip", data: "UEsDBA==" });
    expect(fetch).toHaveBeenCalledWith(backup.url);
    expect(open).not.toHaveBeenCalled();
  });

  it("Descarregar saves a listed copy the same way, and a refused address says why", async () => {
    const host = installFakeHost({ "plugin:dialog|save": () => "/tmp/c.zip", "plugin:fs|write_file": () => null });
    vi.spyOn(tenantApi, "backups").mockResolvedValue({ backups: [backup], failure: null });
    renderWithKit(
      <>
        <BackupTab />
        <Toaster />
      </>,
    );
    fireEvent.click(await screen.findByRole("button", { name: /Descarregar/ }));
    await waitFor(() => expect(host.commands()).toContain("plugin:fs|write_file"));

    const expired = "Este endereço da cópia expirou. Abra de novo a lista de cópias.";
    vi.stubGlobal("fetch", vi.fn(async () => refusal(403, { success: false, error: expired, code: "FORBIDDEN" })));
    fireEvent.click(screen.getByRole("button", { name: /Descarregar/ }));
    expect((await screen.findAllByText(expired)).length).toBeGreaterThan(0);
    expect(host.commands().filter((c) => c === "plugin:fs|write_file")).toHaveLength(1);
  });

  it("tells of a weekly copy that failed, why and when it is tried again, until a copy succeeds", async () => {
    vi.spyOn(tenantApi, "backups").mockResolvedValue({ backups: [backup], failure: FAILED });
    renderWithKit(<BackupTab />);
    const alert = await screen.findByText(/A cópia automática de .* falhou:/);
    expect(alert.textContent).toBe(backupFailureText(FAILED));
    expect(alert.textContent).toContain("Não foi possível gravar a cópia de segurança. Tente de novo mais tarde.");
    expect(alert.textContent).toContain(`tenta de novo a ${formatDate(FAILED.nextTry, true)}`);
    cleanup();

    vi.spyOn(tenantApi, "backups").mockResolvedValue({ backups: [backup], failure: null });
    useQueryCache.getState().clear();
    renderWithKit(<BackupTab />);
    expect(await screen.findByRole("button", { name: /Descarregar/ })).toBeTruthy();
    expect(screen.queryByText(/falhou/)).toBeNull();
  });

  it("shows the empty list text and when the first automatic copy comes", async () => {
    renderWithKit(
      <>
        <BackupTab />
        <Toaster />
      </>,
    );
    expect(await screen.findByText("Ainda sem cópias. Faça a primeira agora, ou espere pela cópia automática desta noite.")).toBeTruthy();
    expect(screen.getByText(/A primeira sai na próxima noite\./)).toBeTruthy();
  });
});
