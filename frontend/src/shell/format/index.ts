export * from "./format";
export * from "./constants";
export * from "./phone";
export * from "./csv";
