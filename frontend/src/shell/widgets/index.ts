// The shared widgets and hooks of every screen.
export * from "./NumberField";
export * from "./SelectField";
export * from "./Suggest";
export * from "./OptionCards";
export * from "./ConfirmDialog";
export * from "./CopyButton";
export * from "./hooks";
export * from "./Pager";
export * from "./toaster";
export * from "./Toaster";
export * from "./display";
export * from "./Loader";
export * from "./Logo";
export * from "./overlays";
export * from "./FieldLabel";
