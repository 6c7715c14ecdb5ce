// Polling helpers shared by the end-to-end files that drive the real host.
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// How long a wait may last on a loaded machine (suites side by side, sanitizers) before it counts
// as never: a bound, not a measure; a wait ends as soon as what it waits for is there.
export const LOADED_BOUND_MS = 60000;

// Polls fn every 100 ms until it gives a truthy value (thrown errors count as "not yet").
export async function waitFor(what, fn, timeoutMs = LOADED_BOUND_MS) {
  const end = Date.now() + timeoutMs;
  let last;
  while (Date.now() < end) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what} (last: ${last})`);
}
