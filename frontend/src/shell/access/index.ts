export * from "./rules";
export * from "./useAccess";
export { RequireAuth, GuestOnly, RequirePerms, RequireTenant } from "./guards";
