// The page-wide toast service: bottom end of the window, timers paused while the page is hidden.
import { createToaster } from "@chakra-ui/react";

export const toaster = createToaster({ placement: "bottom-end", pauseOnPageIdle: true });
