import { Avatar, Box, Button, Flex, Text } from "@chakra-ui/react";
import { useNavigate } from "react-router";
import { readStationDevice } from "../../core/session";
import { useOnline } from "../../core/useOnline";
import { initials } from "../../domain/format";
import { useAuthStore } from "../../shell/stores/auth";
import { MenuContent, MenuItem, MenuRoot, MenuSeparator, MenuTrigger } from "../../shell/widgets/overlays";
import { useTourStore } from "../tour/tourStore";
import { displayName, roleLine } from "./userLine";

export function UserMenu() {
  const user = useAuthStore((s) => s.user);
  const signOut = useAuthStore((s) => s.signOut);
  const startTour = useTourStore((s) => s.start);
  const online = useOnline();
  const navigate = useNavigate();
  if (!user) return null;

  const station = readStationDevice() !== null;
  const name = displayName(user);
  const leave = (to: string) => {
    navigate(to, { replace: true });
    signOut();
  };

  return (
    <MenuRoot positioning={{ placement: "bottom-end" }}>
      <MenuTrigger>
        {/* Named by the two lines it shows, so that what is seen is what a voice command says; where
            they are hidden (narrow windows) the title names it. */}
        <Button variant="ghost" size="sm" px="1" h="auto" py="1" title={"Conta de " + name}>
          <Flex align="center" gap="2">
            <Avatar.Root size="sm" colorPalette="brand" aria-hidden>
              <Avatar.Fallback>{initials(name)}</Avatar.Fallback>
              {user.avatarUrl && <Avatar.Image src={user.avatarUrl} referrerPolicy="no-referrer" />}
            </Avatar.Root>
            <Box hideBelow="xl" textAlign="start" maxW="12rem">
              <Text fontSize="sm" fontWeight="600" truncate>
                {name}
              </Text>
              <Text fontSize="xs" color="fg.muted" truncate>
                {roleLine(user)}
              </Text>
            </Box>
          </Flex>
        </Button>
      </MenuTrigger>
      <MenuContent minW="14rem">
        <MenuItem value="tour" onClick={startTour}>
          Ver a visita guiada
        </MenuItem>
        <MenuItem value="account" onClick={() => navigate("/app/conta")}>
          A minha conta
        </MenuItem>
        <MenuSeparator />
        {station && (
          <>
            <MenuItem value="switch" disabled={!online} onClick={() => leave("/posto")}>
              Trocar de funcionário
            </MenuItem>
            {!online && (
              <Text px="2" py="1" fontSize="xs" color="fg.muted">
                É preciso internet para entrar com o PIN.
              </Text>
            )}
          </>
        )}
        <MenuItem value="signout" color="fg.error" onClick={() => leave(station || user.kind === "member" ? "/posto" : "/entrar")}>
          Terminar sessão
        </MenuItem>
      </MenuContent>
    </MenuRoot>
  );
}
