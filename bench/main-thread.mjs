// The page's main-thread work from a DevTools trace: each task of the renderer's main thread split
// into script, style, layout, paint and the rest (the task's own time and whatever is not named
// below), the way the DevTools performance panel groups them.

const CATEGORIES = "devtools.timeline,disabled-by-default-devtools.timeline,blink.user_timing,toplevel,v8";

const GROUPS = {
  script: [
    "EvaluateScript", "FunctionCall", "EventDispatch", "TimerFire", "FireAnimationFrame", "FireIdleCallback", "RunMicrotasks",
    "v8.run", "v8.compile", "v8.compileModule", "V8.Execute", "v8.evaluateModule", "XHRReadyStateChange", "XHRLoad",
    "MinorGC", "MajorGC", "V8.GCScavenger", "V8.GCCompactor", "V8.GCFinalizeMC", "V8.GCIncrementalMarking", "BlinkGC.AtomicPhase",
  ],
  style: ["UpdateLayoutTree", "RecalculateStyles", "ParseAuthorStyleSheet"],
  layout: ["Layout"],
  paint: ["PrePaint", "Paint", "PaintImage", "UpdateLayer", "UpdateLayerTree", "Layerize", "CompositeLayers", "Commit", "Decode Image", "Decode LazyPixelRef", "ImageDecodeTask"],
};
const GROUP_OF = new Map(Object.entries(GROUPS).flatMap(([group, names]) => names.map((n) => [n, group])));
const TASKS = new Set(["RunTask", "ThreadControllerImpl::RunTask"]);
export const WORK_PARTS = ["script", "style", "layout", "paint", "other"];

/** Starts a trace of the page behind `client` (chrome-remote-interface); `stop()` ends it and gives
 * its events. */
export async function startTrace(client) {
  const events = [];
  const collect = ({ value }) => events.push(...value);
  client.on("Tracing.dataCollected", collect);
  await client.Tracing.start({ categories: CATEGORIES, transferMode: "ReportEvents" });
  return {
    async stop() {
      const done = new Promise((resolve) => client.once("Tracing.tracingComplete", resolve));
      await client.Tracing.end();
      await done;
      client.removeListener("Tracing.dataCollected", collect);
      return events;
    },
  };
}

// The thread's spans (complete events and begin/end pairs), in start order, outer before inner.
function spansOf(events) {
  const spans = [];
  const open = [];
  for (const e of events) {
    if (e.ph === "X" && typeof e.dur === "number") spans.push({ name: e.name, ts: e.ts, end: e.ts + e.dur, cpu: e.tdur ?? e.dur });
    else if (e.ph === "B") open.push(e);
    else if (e.ph === "E") {
      const b = open.pop();
      if (b) spans.push({ name: b.name, ts: b.ts, end: e.ts, cpu: e.tts !== undefined && b.tts !== undefined ? e.tts - b.tts : e.ts - b.ts });
    }
  }
  return spans.sort((a, b) => a.ts - b.ts || b.end - a.end);
}

/** The main thread's tasks, each with its time split by WORK_PARTS (ms, wall clock, as the
 * performance panel shows them) and its thread time (`cpu`, ms: on a loaded machine the wall
 * clock also holds the waits for a CPU), and the user-timing marks
 * `name → [ts...]` of that thread; the thread is the renderer main thread that holds a mark named
 * `anchor`. Times are the trace's clock in µs (`ts`, `end`). */
export function mainThreadTasks(events, anchor) {
  const mark = events.find((e) => e.name === anchor && e.cat?.includes("blink.user_timing"));
  if (!mark) throw new Error(`no mark ${anchor} in the trace`);
  const mine = events.filter((e) => e.pid === mark.pid && e.tid === mark.tid).sort((a, b) => a.ts - b.ts);
  const marks = {};
  for (const e of mine) if (e.cat?.includes("blink.user_timing") && (e.ph === "R" || e.ph === "I" || e.ph === "n" || e.ph === "b")) (marks[e.name] ??= []).push(e.ts);
  const tasks = [];
  const stack = [];
  for (const s of spansOf(mine)) {
    while (stack.length && stack.at(-1).end <= s.ts) stack.pop();
    const parent = stack.at(-1);
    if (!parent) {
      if (!TASKS.has(s.name)) continue; // work outside a task (the trace's own start) is left out
      s.task = { ts: s.ts, end: s.end, cpu: s.cpu / 1000, parts: Object.fromEntries(WORK_PARTS.map((p) => [p, 0])) };
      tasks.push(s.task);
    } else s.task = parent.task;
    s.group = GROUP_OF.get(s.name) ?? parent?.group ?? "other";
    s.task.parts[s.group] += (s.end - s.ts) / 1000;
    // A span's time counts once: its parent keeps only its own.
    if (parent) parent.task.parts[parent.group] -= (Math.min(s.end, parent.end) - s.ts) / 1000;
    stack.push(s);
  }
  return { tasks, marks };
}

/** The work of the tasks from the one that holds `from` to the one that holds `to` (both trace µs). */
export function workBetween(tasks, from, to) {
  const sum = Object.fromEntries(WORK_PARTS.map((p) => [p, 0]));
  sum.cpu = 0;
  const first = tasks.find((t) => t.end >= from);
  if (!first) return null;
  for (const t of tasks) {
    if (t.ts < Math.min(first.ts, from) || t.ts > to) continue;
    for (const p of WORK_PARTS) sum[p] += t.parts[p];
    sum.cpu += t.cpu;
  }
  sum.total = WORK_PARTS.reduce((n, p) => n + sum[p], 0);
  return sum;
}
