// Places in the layout that other parts of the program fill: the notification bell, the assistant
// button and launcher, the guided tour and the station idle guard. A slot draws nothing until its
// part exists; the assistant's parts are fetched on their own.
import { IconButton } from "@chakra-ui/react";
import { Compass } from "lucide-react";
import { lazy, Suspense } from "react";
import { StationIdleGuard } from "../idle/StationIdleGuard";
import { GuidedTour } from "../tour/GuidedTour";
import { NotificationsBell } from "./notifications/NotificationsBell";
import { useTourStore } from "../tour/tourStore";
import { useTourAutoStart } from "../tour/useTourAutoStart";
import { Tooltip } from "../../shell/widgets/overlays";

export function NotificationBellSlot() {
  return <NotificationsBell />;
}

const RuxiButton = lazy(() => import("../../reports/ruxi/RuxiButton"));

/** `maintenance`: the layout's own reading of the site status, asked once per layout. */
export function RuxiButtonSlot({ maintenance }: { maintenance: boolean }) {
  return (
    <Suspense fallback={null}>
      <RuxiButton maintenance={maintenance} />
    </Suspense>
  );
}

export { RuxiLauncherSlot } from "./RuxiLauncherSlot";

export function StationIdleGuardSlot() {
  return <StationIdleGuard />;
}

/** The tour's overlay, and its automatic start for a new user unless the service is in maintenance. */
export function GuidedTourSlot({ autoStart }: { autoStart: boolean }) {
  useTourAutoStart(autoStart);
  return <GuidedTour />;
}

export function TourButton() {
  const start = useTourStore((s) => s.start);
  return (
    <Tooltip content="Visita guiada" openDelay={300}>
      <IconButton variant="ghost" size="sm" aria-label="Ver a visita guiada" data-tour="header-tour" hideBelow="sm" onClick={start}>
        <Compass />
      </IconButton>
    </Tooltip>
  );
}
