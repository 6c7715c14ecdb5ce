// Words of the network chip and its menu.

export const ONLINE_WORD = "Online";
export const OFFLINE_WORD = "Sem internet";
export const SYNCING_WORD = "A sincronizar…";
export const NO_COPY_TEXT = "Ainda sem cópia para trabalhar sem internet.";
export const ONLINE_TEXT = "A app está ligada à internet.";
export const OFFLINE_TEXT =
  "Este aparelho não chega à internet. O Balcão guarda as vendas na fila (se a opção estiver ligada em Stock → Definições) e tudo é enviado sozinho quando a ligação voltar.";
// Whether the counter sells without network is its own notice's to say (the switch is off unless
// turned on): the strip says only what holds on every page.
export const OFFLINE_STRIP_TEXT = "Sem internet: o que ficar por enviar é enviado sozinho quando a ligação voltar";

/** The age of the offline copy; null when there is no valid date. A date in the future counts 0 min. */
export function savedAgeLabel(date: string | null | undefined, now: Date | number = Date.now()): string | null {
  if (!date) return null;
  const at = Date.parse(date);
  if (Number.isNaN(at)) return null;
  const nowMs = typeof now === "number" ? now : now.getTime();
  const minutes = Math.max(0, Math.floor((nowMs - at) / 60000));
  if (minutes < 60) return `Dados guardados há ${minutes} min`;
  const hours = Math.floor(minutes / 60);
  if (hours < 48) return `Dados guardados há ${hours} h`;
  return `Dados guardados há ${Math.floor(hours / 24)} dias`;
}

export function pendingText(n: number): string {
  return `${n} por sincronizar`;
}

export function staleOwnSalesText(n: number, online: boolean): string {
  const first = n === 1 ? "1 venda espera há mais de 24 horas para ser emitida." : `${n} vendas esperam há mais de 24 horas para ser emitidas.`;
  return first + (online ? " A sincronização volta a enviá-las." : " Ligue o aparelho à internet.");
}

export function staleOtherSalesText(n: number): string {
  return n === 1
    ? "1 venda de outra conta está neste aparelho há mais de 24 horas. Não sai com esta sessão."
    : `${n} vendas de outra conta estão neste aparelho há mais de 24 horas. Não saem com esta sessão.`;
}

export interface SyncOutcome {
  done?: unknown[];
  failed?: unknown[];
  conflict?: unknown[];
  waiting?: unknown[];
  stopped?: boolean;
}

export type SyncToast = { type: "success" | "info" | "warning"; title: string };

/** What a manual pass did, told in one toast. */
export function syncOutcomeToast(result: SyncOutcome | null | undefined): SyncToast {
  const count = (list: unknown[] | undefined) => (Array.isArray(list) ? list.length : 0);
  const done = count(result?.done);
  const failed = count(result?.failed) + count(result?.conflict);
  if (failed > 0) return { type: "warning", title: `${failed} por resolver. Veja em Sincronização.` };
  if (result?.stopped) return { type: "warning", title: "A sincronização parou antes do fim. Volta a tentar sozinha." };
  if (done > 0) return { type: "success", title: done === 1 ? "1 operação enviada." : `${done} operações enviadas.` };
  return { type: "info", title: "Nada por sincronizar." };
}
