// The page's one entry module.
import "@fontsource-variable/ibm-plex-sans";
import "@fontsource/ibm-plex-mono/400.css";
import "@fontsource/ibm-plex-mono/500.css";
import "@fontsource/ibm-plex-mono/600.css";
import "./shell/theme/page.css";
import { bootApp } from "./app/boot/bootApp";
import { warmAppCheck } from "./app/boot/seams";

warmAppCheck();
void bootApp();
