import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Toaster } from "./Toaster";
import { toaster } from "./toaster";
import { renderWithKit } from "./testKit";

afterEach(() => {
  act(() => toaster.remove());
  cleanup();
});

describe("Toaster", () => {
  it("places toasts at the bottom end", () => {
    expect(toaster.attrs.placement).toBe("bottom-end");
  });

  it("draws title, description and an action that runs without closing the toast", async () => {
    const onClick = vi.fn();
    renderWithKit(<Toaster />);
    act(() => {
      toaster.create({ type: "info", title: "Nova versão 0.2.0 disponível", description: "detalhes", duration: 600000, action: { label: "Há vendas por emitir neste aparelho", onClick } });
    });
    const button = await screen.findByRole("button", { name: "Há vendas por emitir neste aparelho" });
    expect(screen.getByText("detalhes")).toBeTruthy();
    fireEvent.click(button);
    expect(onClick).toHaveBeenCalledTimes(1);
    await act(async () => {});
    expect(screen.getByText("Nova versão 0.2.0 disponível")).toBeTruthy();
  });

  it.each([
    ["error", "alert", "assertive"],
    ["warning", "status", "polite"],
    ["success", "status", "polite"],
  ])("a toast of type %s is announced as %s, %s, in a region named in Portuguese", async (type, role, live) => {
    renderWithKit(<Toaster />);
    act(() => {
      toaster.create({ type, title: "Aviso " + type });
    });
    const toast = (await screen.findByText("Aviso " + type)).closest("[data-part=root]")!;
    expect(toast.getAttribute("role")).toBe(role);
    expect(toast.getAttribute("aria-live")).toBe(live);
    expect(screen.getByRole("region").getAttribute("aria-label")).toBe("Notificações (Alt+T)");
  });

  it("a loading toast shows a spinner in place of the indicator", async () => {
    renderWithKit(<Toaster />);
    act(() => {
      toaster.create({ type: "loading", title: "A instalar a actualização…" });
    });
    await waitFor(() => expect(screen.getByText("A instalar a actualização…")).toBeTruthy());
    expect(document.querySelector(".chakra-spinner")).not.toBeNull();
  });
});
