// Places in the layout that other parts of the program fill: the notification bell, the assistant
// button and launcher, the guided tour and the station idle guard. Each slot draws nothing until
// its part exists.
import { IconButton } from "@chakra-ui/react";
import { Compass } from "lucide-react";
import { useEffect } from "react";
import { Tooltip } from "../widgets/overlays";
import { useTourStore } from "./tourStore";

export function NotificationBellSlot() {
  return null;
}

export function RuxiButtonSlot() {
  return null;
}

export { RuxiLauncherSlot } from "./RuxiLauncherSlot";

export function StationIdleGuardSlot() {
  return null;
}

/** Without the tour's overlay an open tour could never be closed, which would keep every section unfolded. */
export function GuidedTourSlot() {
  const open = useTourStore((s) => s.open);
  const close = useTourStore((s) => s.close);
  useEffect(() => {
    if (open) close();
  }, [open, close]);
  return null;
}

export function TourButton() {
  const start = useTourStore((s) => s.start);
  return (
    <Tooltip content="Visita guiada">
      <IconButton variant="ghost" size="sm" aria-label="Ver a visita guiada" data-tour="header-tour" hideBelow="sm" onClick={start}>
        <Compass />
      </IconButton>
    </Tooltip>
  );
}
