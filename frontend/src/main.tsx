// The page's one entry module.
import "@fontsource-variable/ibm-plex-sans";
// Static faces for paper: a PDF embeds a variable face only as unnamed Type 3 glyphs.
import "@fontsource/ibm-plex-sans/400.css";
import "@fontsource/ibm-plex-sans/500.css";
import "@fontsource/ibm-plex-sans/600.css";
import "@fontsource/ibm-plex-sans/700.css";
import "@fontsource/ibm-plex-mono/400.css";
import "@fontsource/ibm-plex-mono/500.css";
import "@fontsource/ibm-plex-mono/600.css";
import "./shell/theme/page.css";
import { bootApp } from "./app/boot/bootApp";
import { warmAppCheck } from "./app/boot/seams";

warmAppCheck();
void bootApp();
