// What /proc tells of a process and its children: a field of its status in kB (VmHWM, VmRSS),
// its descendants, and a short name (the program and its Qt WebEngine --type).
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

export function field(pid, name) {
  try {
    const m = new RegExp(`${name}:\\s+(\\d+) kB`).exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

export function descendants(pid) {
  const out = [];
  try {
    for (const c of execFileSync("pgrep", ["-P", String(pid)]).toString().trim().split("\n").filter(Boolean))
      out.push(Number(c), ...descendants(Number(c)));
  } catch {
    // no children
  }
  return out;
}

export function processName(pid) {
  try {
    const args = fs.readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0");
    const type = args.find((a) => a.startsWith("--type="));
    return path.basename(args[0]) + (type ? ` (${type.slice(7)})` : "");
  } catch {
    return String(pid);
  }
}
