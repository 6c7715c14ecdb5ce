// The stock page when its warehouses cannot be read.
import { cleanup, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { freshPage, installFetch, json, memorySecrets } from "../../core/api/testing";
import { OFFLINE_NO_DATA_TEXT } from "../../core/offline/notices";
import { useQueryCache } from "../../core/queryCache";
import { renderWithKit } from "../../shell/widgets/testKit";
import StockScreen from "./StockScreen";

beforeEach(() => {
  freshPage(memorySecrets());
  useQueryCache.getState().clear();
});
afterEach(cleanup);

describe("stock page load failure", { timeout: 30000 }, () => {
  it.each([
    ["no offline copy", OFFLINE_NO_DATA_TEXT, "Sem cópia neste aparelho"],
    ["another failure", "Serviço parado.", "Não foi possível abrir o stock"],
  ])("%s shows %s", async (_, error, heading) => {
    installFetch(() => json(500, { success: false, error }));
    renderWithKit(
      <MemoryRouter>
        <StockScreen />
      </MemoryRouter>,
    );
    expect(await screen.findByText(heading)).toBeTruthy();
  });
});
