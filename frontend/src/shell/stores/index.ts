export { useAuthStore, completeSignIn, signOutSettled, AuthError, RUXI_VISITOR_KEY } from "./auth";
export { useTenant, TENANT_LOAD_ERROR_TEXT } from "./tenant";
