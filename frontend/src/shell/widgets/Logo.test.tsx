import { cleanup, screen } from "@testing-library/react";
import { ThemeProvider } from "next-themes";
import { afterEach, describe, expect, it } from "vitest";
import { Logo } from "./Logo";
import { renderWithKit } from "./testKit";

afterEach(cleanup);

describe("Logo", () => {
  it.each([
    [{ iconOnly: true }, "Zuvarento", false],
    [{}, "", true],
  ])("%j: alt %j, word mark shown %s", (props, alt, word) => {
    renderWithKit(
      <ThemeProvider attribute="class" defaultTheme="light" enableSystem={false}>
        <Logo {...props} />
      </ThemeProvider>,
    );
    expect(document.querySelector("img")!.getAttribute("alt")).toBe(alt);
    expect(screen.queryByText("zuvarento") !== null).toBe(word);
  });

  it("sizes the mark and the word from size, to whole pixels", () => {
    renderWithKit(
      <ThemeProvider attribute="class" defaultTheme="light" enableSystem={false}>
        <Logo size={40} />
      </ThemeProvider>,
    );
    const img = document.querySelector("img")!;
    expect(getComputedStyle(img).width).toBe("40px");
    expect(getComputedStyle(screen.getByText("zuvarento")).fontSize).toBe("31px");
  });
});
