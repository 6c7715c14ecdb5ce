// The page's offline store seen from outside, for suites and benchmarks that drive the real
// synchronisation engine: rows put in as the gateway stores them, and the rows still waiting.
// The page's own database ("zuvarento"), opened at whatever version the page made it.

/** A row as the gateway stores it (its path relative to /api), for `who` ({uid, tenantId, storeId}). */
export function outboxRow(who, kind, method, path, body, id, extra = {}) {
  return {
    id,
    kind,
    body,
    path,
    method,
    uid: who.uid,
    tenantId: who.tenantId,
    storeId: who.storeId,
    postoId: null,
    createdAt: new Date().toISOString(),
    status: "pending",
    label: kind,
    target: kind + ":" + id,
    ...extra,
  };
}

/** Puts the rows into the page's offline store in one transaction, after the rows already there. */
export function putOutboxRows(page, rows) {
  return page.call(async (rows) => {
    const db = await new Promise((resolve, reject) => {
      const r = indexedDB.open("zuvarento");
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
    const tx = db.transaction(["outbox", "meta"], "readwrite");
    const meta = tx.objectStore("meta");
    let seq = await new Promise((resolve) => {
      const r = meta.get("outboxSeq");
      r.onsuccess = () => resolve(Number(r.result) || 0);
    });
    for (const one of rows) tx.objectStore("outbox").put({ ...one, seq: ++seq });
    meta.put(seq, "outboxSeq");
    await new Promise((resolve, reject) => {
      tx.oncomplete = resolve;
      tx.onerror = () => reject(tx.error);
    });
    db.close();
  }, rows);
}

/** The rows still in the page's offline store, in queue order: id, status and error. */
export function outboxRows(page) {
  return page.call(async () => {
    const db = await new Promise((resolve, reject) => {
      const r = indexedDB.open("zuvarento");
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
    const all = await new Promise((resolve) => {
      const r = db.transaction("outbox").objectStore("outbox").getAll();
      r.onsuccess = () => resolve(r.result);
    });
    db.close();
    return all.sort((a, b) => a.seq - b.seq).map((r) => ({ id: r.id, status: r.status, error: r.error ?? null }));
  });
}
