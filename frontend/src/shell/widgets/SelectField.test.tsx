import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { EXEMPTION_OPTIONS } from "../../domain/constants";
import { SelectField } from "./SelectField";
import { renderWithKit } from "./testKit";

afterEach(cleanup);

const few = [
  { value: "14", label: "14 %" },
  { value: "0", label: "0 %" },
];

describe("SelectField", () => {
  it("with few options it is a plain select showing the chosen label", () => {
    renderWithKit(<SelectField aria-label="Taxa" value="0" onChange={() => {}} options={few} />);
    expect(screen.queryByRole("combobox", { name: "Taxa" })?.tagName).not.toBe("INPUT");
    expect(screen.getAllByText("0 %").length).toBeGreaterThan(0);
  });

  it("with nothing chosen it shows the placeholder Escolha…", () => {
    renderWithKit(<SelectField aria-label="Taxa" value="" onChange={() => {}} options={few} />);
    expect(screen.getAllByText("Escolha…").length).toBeGreaterThan(0);
  });

  it("with more than 6 options it is searchable and says Sem resultados when nothing matches", async () => {
    const onChange = vi.fn();
    renderWithKit(<SelectField aria-label="Isenção" value="" onChange={onChange} options={EXEMPTION_OPTIONS} />);
    const input = screen.getByRole("combobox", { name: "Isenção" }) as HTMLInputElement;
    expect(input.tagName).toBe("INPUT");
    fireEvent.click(input);
    fireEvent.change(input, { target: { value: "zzz" } });
    await waitFor(() => expect(screen.getByText("Sem resultados")).toBeTruthy());
  });

  it.each([
    ["plain", few, ["Limpar"]],
    ["searchable", EXEMPTION_OPTIONS, ["Limpar", "Mostrar opções"]],
  ])("the %s select names its own buttons in Portuguese", (_kind, options, names) => {
    renderWithKit(<SelectField aria-label="Campo" value={options[0].value} onChange={() => {}} options={options} clearable />);
    for (const name of names) expect(screen.getByRole("button", { name })).toBeTruthy();
    expect(screen.queryByRole("button", { name: /Clear|Toggle/ })).toBeNull();
  });
});
