// The Latin faces of IBM Plex that printed documents use, as data addresses made at build time:
// the host's print window loads nothing but its own document, and the page cannot fetch its own
// embedded files. Loaded on the first print only.
import mono400 from "@fontsource/ibm-plex-mono/files/ibm-plex-mono-latin-400-normal.woff2?inline";
import mono500 from "@fontsource/ibm-plex-mono/files/ibm-plex-mono-latin-500-normal.woff2?inline";
import mono600 from "@fontsource/ibm-plex-mono/files/ibm-plex-mono-latin-600-normal.woff2?inline";
// Static sans faces: the PDF engine embeds a variable face only as unnamed Type 3 glyphs, whose
// text extracts letter by letter.
import sans400 from "@fontsource/ibm-plex-sans/files/ibm-plex-sans-latin-400-normal.woff2?inline";
import sans500 from "@fontsource/ibm-plex-sans/files/ibm-plex-sans-latin-500-normal.woff2?inline";
import sans600 from "@fontsource/ibm-plex-sans/files/ibm-plex-sans-latin-600-normal.woff2?inline";
import sans700 from "@fontsource/ibm-plex-sans/files/ibm-plex-sans-latin-700-normal.woff2?inline";

/** File name (without the build's hash and extension) → its data address. */
export const LATIN_FACE_DATA: Readonly<Record<string, string>> = {
  "ibm-plex-sans-latin-400-normal": sans400,
  "ibm-plex-sans-latin-500-normal": sans500,
  "ibm-plex-sans-latin-600-normal": sans600,
  "ibm-plex-sans-latin-700-normal": sans700,
  "ibm-plex-mono-latin-400-normal": mono400,
  "ibm-plex-mono-latin-500-normal": mono500,
  "ibm-plex-mono-latin-600-normal": mono600,
};
