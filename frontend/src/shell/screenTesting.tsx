// What the screens' component tests share: a signed-in person with the given access and a fresh
// page life before each test.
import { cleanup } from "@testing-library/react";
import type { ComponentType } from "react";
import { MemoryRouter } from "react-router";
import { afterEach, beforeEach } from "vitest";
import { freshPage, memorySecrets } from "../core/api/testing";
import { useQueryCache } from "../core/queryCache";
import { OWNER_ACCESS, type UserAccess } from "./access/rules";
import { useAuthStore } from "./stores";
import { renderWithKit } from "./widgets/testKit";

export function signIn(access: UserAccess = OWNER_ACCESS): void {
  const user = { uid: "u1", tenantId: "t1", name: "Ana", email: "", phone: "", avatarUrl: "", kind: "member", tourDoneAt: null, access };
  useAuthStore.setState({ user: user as never, loading: false });
}

export function showScreen(Screen: ComponentType, path: string): void {
  renderWithKit(
    <MemoryRouter initialEntries={[path]}>
      <Screen />
    </MemoryRouter>,
  );
}

/** Each test starts with empty storage and cache, signed in as the owner. */
export function freshScreenEachTest(): void {
  beforeEach(() => {
    freshPage(memorySecrets());
    useQueryCache.getState().clear();
    signIn();
  });
  afterEach(cleanup);
}
