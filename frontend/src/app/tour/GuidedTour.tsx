// The guided tour's overlay: a layer that takes every click, a spotlight around the step's element
// and a card beside it. The spotlight is a bordered box whose huge shadow darkens the rest, moved
// with top/left/width/height so the host's engine needs nothing newer than box-shadow. Positions are
// inline styles: a class per position would add a style rule on every move.
import { Box, Button, Flex, Heading, Portal, Text } from "@chakra-ui/react";
import { useEffect, useId, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useAuthStore } from "../../shell/stores/auth";
import { findTourTarget, scrollTargetIntoView } from "./targets";
import { useTourStore } from "./tourStore";
import { CARD_FIRST_HEIGHT, NAV_TARGET_MISSING_TEXT, placeCard, spotlightOf, visibleSteps, type Box as Rect } from "./tourSteps";

const MEASURED_FRAMES = 45;
const REMEASURE_MS = 500;
// Above the kit's dialogs and menus, below its toasts.
const TOUR_LAYER = 1650;

interface View {
  spot: Rect | null;
  width: number;
  height: number;
}

function sameView(a: View, b: View): boolean {
  const s = a.spot;
  const t = b.spot;
  const sameSpot = s === t || (!!s && !!t && s.top === t.top && s.left === t.left && s.width === t.width && s.height === t.height);
  return sameSpot && a.width === b.width && a.height === b.height;
}

// The window's visible area without its scroll bars: a card placed under the page's scroll bar
// would lose its right edge.
function windowView(spot: Rect | null): View {
  const root = document.documentElement;
  return { spot, width: root.clientWidth || window.innerWidth, height: root.clientHeight || window.innerHeight };
}

/** Follows the target's rectangle while the step is shown; redraws only when it or the window changed. */
function useSpotlight(target: HTMLElement | null): View {
  const [view, setView] = useState<View>(() => windowView(target ? spotlightOf(target.getBoundingClientRect()) : null));
  useLayoutEffect(() => {
    const measure = () => {
      const next = windowView(target ? spotlightOf(target.getBoundingClientRect()) : null);
      setView((prev) => (sameView(prev, next) ? prev : next));
    };
    measure();
    let frames = 0;
    let frame = 0;
    const onFrame = () => {
      measure();
      if (++frames < MEASURED_FRAMES) frame = requestAnimationFrame(onFrame);
    };
    frame = requestAnimationFrame(onFrame);
    const timer = setInterval(measure, REMEASURE_MS);
    window.addEventListener("resize", measure);
    document.addEventListener("scroll", measure, { capture: true, passive: true });
    const resized = typeof ResizeObserver === "undefined" || !target ? null : new ResizeObserver(measure);
    if (target) resized?.observe(target);
    return () => {
      cancelAnimationFrame(frame);
      clearInterval(timer);
      window.removeEventListener("resize", measure);
      document.removeEventListener("scroll", measure, { capture: true });
      resized?.disconnect();
    };
  }, [target]);
  return view;
}

/** The card's content height plus its padding, 180 px until measured. */
function useCardHeight(content: HTMLElement | null): number {
  const [height, setHeight] = useState(CARD_FIRST_HEIGHT);
  useLayoutEffect(() => {
    if (!content) return;
    const measure = () => {
      const h = content.offsetHeight;
      if (h > 0) setHeight(h + 32);
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(content);
    return () => observer.disconnect();
  }, [content]);
  return height;
}

function enabledButtons(card: HTMLElement | null): HTMLButtonElement[] {
  return card ? [...card.querySelectorAll("button")].filter((b) => !b.disabled) : [];
}

function TourOverlay() {
  const access = useAuthStore((s) => s.user?.access);
  const index = useTourStore((s) => s.index);
  const go = useTourStore((s) => s.go);
  const close = useTourStore((s) => s.close);
  const steps = useMemo(() => visibleSteps(access), [access]);
  const position = Math.min(index, steps.length - 1);
  const step = steps[position];
  const last = position === steps.length - 1;

  const [target, setTarget] = useState<HTMLElement | null>(null);
  useLayoutEffect(() => {
    const found = findTourTarget(step.target);
    if (found) scrollTargetIntoView(found);
    setTarget(found);
  }, [step]);

  const view = useSpotlight(target);
  const [content, setContent] = useState<HTMLDivElement | null>(null);
  const cardHeight = useCardHeight(content);
  const card = placeCard(view.spot, view, cardHeight);

  const cardRef = useRef<HTMLDivElement | null>(null);
  const primaryRef = useRef<HTMLButtonElement | null>(null);
  const next = () => (last ? close() : go(position + 1));
  const previous = () => {
    if (position > 0) go(position - 1);
  };

  useEffect(() => {
    primaryRef.current?.focus({ preventScroll: true });
  }, [step]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") close();
      else if (e.key === "ArrowRight") next();
      else if (e.key === "ArrowLeft") previous();
      else if (e.key === "Tab") {
        const buttons = enabledButtons(cardRef.current);
        if (buttons.length > 0) {
          const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
          const to = e.shiftKey ? (at <= 0 ? buttons.length - 1 : at - 1) : (at + 1) % buttons.length;
          buttons[to].focus({ preventScroll: true });
        }
      } else return;
      e.preventDefault();
      e.stopPropagation();
    };
    // Focus that lands outside the card (a menu returning it to its trigger) comes back.
    const onFocus = (e: FocusEvent) => {
      if (cardRef.current && e.target instanceof Node && !cardRef.current.contains(e.target)) primaryRef.current?.focus({ preventScroll: true });
    };
    document.addEventListener("keydown", onKey, true);
    document.addEventListener("focusin", onFocus);
    return () => {
      document.removeEventListener("keydown", onKey, true);
      document.removeEventListener("focusin", onFocus);
    };
  });

  const titleId = useId();
  const bodyId = useId();
  const body = step.body + (step.nav && !target ? NAV_TARGET_MISSING_TEXT : "");
  const glide = { transition: "top 0.25s, left 0.25s, width 0.25s, height 0.25s", _motionReduce: { transition: "none" } };

  return (
    <Box
      data-testid="tour-layer"
      position="fixed"
      inset="0"
      zIndex={TOUR_LAYER}
      bg={view.spot ? "transparent" : "rgba(0, 0, 0, 0.5)"}
      onClick={(e) => e.stopPropagation()}
      onPointerDown={(e) => e.stopPropagation()}
    >
      {view.spot && (
        <Box
          data-testid="tour-spotlight"
          position="fixed"
          pointerEvents="none"
          style={{ top: view.spot.top, left: view.spot.left, width: view.spot.width, height: view.spot.height }}
          borderWidth="2px"
          borderStyle="solid"
          borderColor="brand.solid"
          borderRadius="10px"
          css={{ boxShadow: "0 0 0 4px var(--chakra-colors-brand-muted), 0 0 0 9999px rgba(17, 20, 17, 0.5)" }}
          {...glide}
        />
      )}
      <Box
        ref={cardRef}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={bodyId}
        data-testid="tour-card"
        position="fixed"
        style={{ top: card.top, left: card.left, width: card.width }}
        p="16px"
        bg="bg.panel"
        borderTopWidth="4px"
        borderTopStyle="solid"
        borderTopColor="brand.solid"
        borderRadius="l3"
        boxShadow="lg"
        {...glide}
      >
        <Box ref={setContent}>
          <Flex justify="space-between" align="baseline" gap="3" mb="2">
            <Heading id={titleId} as="h2" fontSize="md" color="brand.fg">
              {step.title}
            </Heading>
            <Text fontSize="xs" color="fg.muted" flexShrink={0} aria-live="polite">
              {`${position + 1} de ${steps.length}`}
            </Text>
          </Flex>
          <Text id={bodyId} fontSize="sm" mb="4">
            {body}
          </Text>
          <Flex gap="2" justify="flex-end" wrap="wrap">
            <Button variant="ghost" size="sm" onClick={close} mr="auto">
              Saltar
            </Button>
            {position > 0 && (
              <Button variant="outline" size="sm" onClick={previous}>
                Anterior
              </Button>
            )}
            <Button ref={primaryRef} colorPalette="brand" size="sm" onClick={next}>
              {last ? "Concluir" : "Seguinte"}
            </Button>
          </Flex>
        </Box>
      </Box>
    </Box>
  );
}

export function GuidedTour() {
  const open = useTourStore((s) => s.open);
  if (!open) return null;
  return (
    <Portal>
      <TourOverlay />
    </Portal>
  );
}
