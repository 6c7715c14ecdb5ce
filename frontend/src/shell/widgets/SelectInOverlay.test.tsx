import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";
import { DrawerBody, DrawerContent, DrawerRoot } from "./overlays";
import { SelectField } from "./SelectField";
import { renderWithKit } from "./testKit";

afterEach(cleanup);

// A modal hides what lies outside it from assistive technology: the list must open inside it.
it.each([
  ["plain", [{ value: "a", label: "Alfa" }]],
  ["searchable", Array.from({ length: 8 }, (_, i) => ({ value: "v" + i, label: i === 0 ? "Alfa" : "Opção " + i }))],
])("a %s select inside a drawer opens its list within the drawer", async (_kind, options) => {
  renderWithKit(
    <DrawerRoot open>
      <DrawerContent>
        <DrawerBody>
          <SelectField aria-label="Escolha" value="" onChange={() => {}} options={options} />
        </DrawerBody>
      </DrawerContent>
    </DrawerRoot>,
  );
  await act(async () => {});
  fireEvent.click(screen.getByRole("combobox", { name: "Escolha" }));
  await act(async () => {});
  const option = (await screen.findAllByText("Alfa")).find((el) => el.closest("[role=option]"))!;
  expect(screen.getByRole("dialog").contains(option)).toBe(true);
});
