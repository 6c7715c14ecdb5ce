export * from "./types";
export * from "./session";
export * from "./station";
export { loadSecrets, secretsSettled } from "./secrets";
