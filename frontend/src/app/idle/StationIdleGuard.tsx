// Signs a staff member out of a shared station after a time without input, so the next person
// signs in with their own PIN. Offline, where no PIN sign-in can follow, it only covers the screen.
import { Box, Text } from "@chakra-ui/react";
import { useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { isOnline } from "../../core/network";
import { POSTO_IDLE_KEY, readStationDevice } from "../../core/session";
import { useOnline } from "../../core/useOnline";
import { useAuthStore } from "../../shell/stores/auth";
import { IDLE_CHECK_MS, idleLimitMinutes } from "./idleLimit";

export const IDLE_COVER_TEXT = "Sem internet: a sessão continua; toque para voltar";

const ACTIVITY_EVENTS = ["pointerdown", "keydown", "wheel", "touchstart"] as const;

function storedLimit(): string | null {
  try {
    return localStorage.getItem(POSTO_IDLE_KEY);
  } catch {
    return null;
  }
}

export function StationIdleGuard() {
  const user = useAuthStore((s) => s.user);
  const signOut = useAuthStore((s) => s.signOut);
  const navigate = useNavigate();
  const online = useOnline();
  const [cover, setCover] = useState(false);
  const lastActivity = useRef(0);
  const active = user?.kind === "member" && readStationDevice() !== null;
  const uid = active ? user.uid : null;

  useEffect(() => {
    if (!uid) return;
    // Read once per activation: a limit changed later counts from the next sign-in or page load.
    const limitMs = idleLimitMinutes(storedLimit()) * 60_000;
    lastActivity.current = Date.now();
    const renew = () => {
      lastActivity.current = Date.now();
      setCover(false);
    };
    const check = () => {
      if (Date.now() - lastActivity.current < limitMs) return;
      if (isOnline()) {
        navigate("/posto", { replace: true });
        signOut();
      } else setCover(true);
    };
    for (const name of ACTIVITY_EVENTS) window.addEventListener(name, renew, { capture: true, passive: true });
    window.addEventListener("online", check);
    window.addEventListener("offline", check);
    const timer = setInterval(check, IDLE_CHECK_MS);
    return () => {
      for (const name of ACTIVITY_EVENTS) window.removeEventListener(name, renew, { capture: true });
      window.removeEventListener("online", check);
      window.removeEventListener("offline", check);
      clearInterval(timer);
      setCover(false);
    };
  }, [uid, navigate, signOut]);

  if (!uid || !cover || online) return null;
  return (
    <Box
      as="button"
      position="fixed"
      inset="0"
      zIndex="max"
      bg="bg.canvas"
      display="flex"
      alignItems="center"
      justifyContent="center"
      p="8"
      cursor="pointer"
      onClick={() => {
        lastActivity.current = Date.now();
        setCover(false);
      }}
    >
      <Text fontSize="3xl" fontWeight="600" textAlign="center">
        {IDLE_COVER_TEXT}
      </Text>
    </Box>
  );
}
