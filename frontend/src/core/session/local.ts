// Guarded local storage: a read that fails is "nothing stored", a write that fails is dropped.

function store(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function readLocal(key: string): string | null {
  try {
    return store()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeLocal(key: string, value: string): void {
  try {
    store()?.setItem(key, value);
  } catch {
    /* quota or privacy mode: dropped */
  }
}

export function removeLocal(key: string): void {
  try {
    store()?.removeItem(key);
  } catch {
    /* dropped */
  }
}

export function readLocalJson(key: string): unknown {
  const text = readLocal(key);
  if (text == null) return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

export function writeLocalJson(key: string, value: unknown): void {
  let text: string;
  try {
    text = JSON.stringify(value);
  } catch {
    return;
  }
  writeLocal(key, text);
}

export function removeLocalByPrefix(prefixes: readonly string[]): void {
  const s = store();
  if (!s) return;
  try {
    const doomed: string[] = [];
    for (let i = 0; i < s.length; i++) {
      const key = s.key(i);
      if (key != null && prefixes.some((p) => key.startsWith(p))) doomed.push(key);
    }
    for (const key of doomed) removeLocal(key);
  } catch {
    /* dropped */
  }
}
