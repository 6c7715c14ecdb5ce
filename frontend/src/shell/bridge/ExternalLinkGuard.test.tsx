import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

const openExternal = vi.fn(async (_url: string) => {});
vi.mock("./files", () => ({ openExternal: (url: string) => openExternal(url) }));
const { ExternalLinkGuard } = await import("./ExternalLinkGuard");

afterEach(() => {
  cleanup();
  openExternal.mockClear();
});

describe("ExternalLinkGuard mounted on the page", () => {
  it("cancels a click on an external link and hands it to openExternal; leaves inner links alone", () => {
    render(
      <>
        <ExternalLinkGuard />
        <a href="https://example.ao/ajuda">fora</a>
        <a href="/app/balcao">dentro</a>
      </>,
    );
    const [outside, inside] = Array.from(document.querySelectorAll("a"));
    const out = new MouseEvent("click", { bubbles: true, cancelable: true, button: 0 });
    outside.dispatchEvent(out);
    expect(out.defaultPrevented).toBe(true);
    expect(openExternal).toHaveBeenCalledWith("https://example.ao/ajuda");
    const inn = new MouseEvent("click", { bubbles: true, cancelable: true, button: 0 });
    inside.addEventListener("click", (e) => e.preventDefault()); // keep happy-dom from navigating
    inside.dispatchEvent(inn);
    expect(openExternal).toHaveBeenCalledTimes(1);
  });

  it("stops listening once unmounted", () => {
    const { unmount } = render(<ExternalLinkGuard />);
    unmount();
    const a = document.createElement("a");
    a.href = "https://example.ao/";
    document.body.appendChild(a);
    const e = new MouseEvent("click", { bubbles: true, cancelable: true, button: 0 });
    a.addEventListener("click", (ev) => ev.preventDefault());
    a.dispatchEvent(e);
    expect(openExternal).not.toHaveBeenCalled();
    a.remove();
  });
});
