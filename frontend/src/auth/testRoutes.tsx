// Renders a screen inside a memory router; other paths show where the screen navigated to.
import type { ReactElement } from "react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { renderWithKit } from "../shell/widgets/testKit";

function Landed() {
  const location = useLocation();
  return <div data-testid="landed">{location.pathname + location.search}</div>;
}

export function renderAt(path: string, screenPath: string, ui: ReactElement, state?: unknown) {
  return renderWithKit(
    <MemoryRouter initialEntries={[{ pathname: path.split("?")[0], search: path.includes("?") ? "?" + path.split("?")[1] : "", state }]}>
      <Routes>
        <Route path={screenPath} element={ui} />
        <Route path="*" element={<Landed />} />
      </Routes>
    </MemoryRouter>,
  );
}
