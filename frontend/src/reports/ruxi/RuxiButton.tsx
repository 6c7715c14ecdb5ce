// The header's assistant button: opens and closes the floating panel.
import { Button, Text } from "@chakra-ui/react";
import { useLocation } from "react-router";
import { useAccess } from "../../shell/access/useAccess";
import { RuxiGlyph } from "./RuxiGlyph";
import { useRuxiStore } from "./store";
import { ruxiHiddenOn } from "./visibility";

/** `maintenance`: what the layout's site status says. */
export default function RuxiButton({ maintenance }: { maintenance: boolean }) {
  const open = useRuxiStore((s) => s.open);
  const setOpen = useRuxiStore((s) => s.setOpen);
  const { pathname } = useLocation();
  const { can } = useAccess();
  if (ruxiHiddenOn(pathname) || maintenance || !can("ruxi")) return null;
  return (
    <Button
      size="sm"
      colorPalette="brand"
      className="ruxi-launcher"
      rounded="full"
      // Named by the label it shows ("Pergunte ao Ruxi"), so that what is seen is what a voice
      // command says; the longer text explains it, and names it where the label is hidden.
      title="Abrir o Ruxi, assistente do Zuvarento"
      aria-expanded={open}
      data-tour="header-ruxi"
      onClick={() => setOpen(!open)}
    >
      <RuxiGlyph size="1.25em" blink />
      <Text as="span" hideBelow="sm">
        Pergunte ao Ruxi
      </Text>
    </Button>
  );
}
