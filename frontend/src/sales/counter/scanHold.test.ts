// The keys a scanner types while a sale is issued reach the search box once it has the focus again,
// in their order; keys typed into the dialog after a failed issue are the dialog's.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createScanHold, type ScanHold } from "./scanHold";

let box: HTMLInputElement;
let button: HTMLButtonElement;
let hold: ScanHold;
let submitted: string[];

/** A key as a scanner sends it; answers whether it reached its target unheld. */
function key(k: string): boolean {
  const e = new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true });
  (document.activeElement ?? document.body).dispatchEvent(e);
  return !e.defaultPrevented;
}
const scan = (code: string, enter = true) => [...code, ...(enter ? ["Enter"] : [])].map(key);

beforeEach(() => {
  box = document.createElement("input");
  button = document.createElement("button");
  document.body.append(box, button);
  submitted = [];
  hold = createScanHold(() => box, (text) => submitted.push(text));
  window.addEventListener("keydown", hold.onKey, true);
});

afterEach(() => {
  window.removeEventListener("keydown", hold.onKey, true);
  box.remove();
  button.remove();
});

describe("the scan hold", () => {
  it("holds the scans typed while the sale is issued and gives them to the box in order", () => {
    button.focus();
    hold.start();
    expect(scan("5601000000011").every((through) => !through)).toBe(true);
    scan("56010", false);
    hold.ended();
    hold.settled();
    // The dialog went, the focus is not back yet: still held.
    expect(key("0")).toBe(false);
    hold.release();
    expect(submitted).toEqual([]);
    box.focus();
    hold.release();
    expect(submitted).toEqual(["5601000000011"]);
    expect(box.value).toBe("560100");
    // Once given, keys go to the box as typed.
    expect(key("0")).toBe(true);
  });

  it("gives what it held when the first key reaches the box, before that key", () => {
    hold.start();
    scan("12", false);
    hold.ended();
    box.focus();
    expect(key("3")).toBe(true);
    expect(box.value).toBe("12");
  });

  it("lets the dialog have its keys after a failed issue, and gives the held scan when it closes", () => {
    button.focus();
    hold.start();
    scan("777");
    hold.settled();
    expect(key("5")).toBe(true);
    expect(key("Enter")).toBe(true);
    box.focus();
    hold.release();
    expect(submitted).toEqual(["777"]);
  });

  it("ends when the cashier types in another field, or when the counter has no search box", () => {
    const other = document.createElement("input");
    document.body.append(other);
    hold.start();
    scan("42");
    hold.ended();
    other.focus();
    expect(key("7")).toBe(true);
    expect(submitted).toEqual(["42"]);
    other.remove();

    const gone = createScanHold(() => null, (text) => submitted.push(text));
    window.addEventListener("keydown", gone.onKey, true);
    gone.start();
    scan("99");
    gone.ended();
    gone.release();
    expect(key("x")).toBe(true);
    window.removeEventListener("keydown", gone.onKey, true);
    expect(submitted).toEqual(["42"]);
  });

  it("gives what it held when told to at once, wherever the focus is, and holds no more", () => {
    button.focus();
    hold.start();
    scan("31");
    hold.ended();
    hold.release(true);
    expect(submitted).toEqual(["31"]);
    expect(key("Enter")).toBe(true);
  });

  it("passes shortcuts and keys without text, and holds nothing when no sale is issued", () => {
    hold.start();
    expect(key("F2")).toBe(true);
    expect(key("Shift")).toBe(true);
    const ctrl = new KeyboardEvent("keydown", { key: "c", ctrlKey: true, bubbles: true, cancelable: true });
    document.body.dispatchEvent(ctrl);
    expect(ctrl.defaultPrevented).toBe(false);
    hold.ended();
    box.focus();
    hold.release();
    expect(key("9")).toBe(true);
    expect(submitted).toEqual([]);
  });
});
