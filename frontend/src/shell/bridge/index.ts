// The host bridge client, loaded on demand at boot.
export { invokeHost, isDesktopHost, createHostChannel, HostError, NO_HOST_TEXT } from "../../core/host";
export { appReady, openExternal, saveFile, openSaveStream, openCachedPdf, cachedPdfNames } from "./files";
export type { SaveStream } from "./files";
export { setDesktopPaying, checkForUpdate, watchUpdates, installUpdate, updateBlockReason } from "./updates";
export type { AvailableUpdate } from "./updates";
export { ExternalLinkGuard } from "./ExternalLinkGuard";
