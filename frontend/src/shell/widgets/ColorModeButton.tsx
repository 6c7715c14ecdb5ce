import { Box, IconButton } from "@chakra-ui/react";
import { Moon, Sun } from "lucide-react";
import { useTheme } from "next-themes";
import { useEffect, useState } from "react";

export function ColorModeButton() {
  const { resolvedTheme, setTheme } = useTheme();
  const [mounted, setMounted] = useState(false);
  useEffect(() => setMounted(true), []);
  // The stored mode is known only after mounting; a same-sized box keeps the header from jumping.
  if (!mounted || !resolvedTheme) return <Box w="8" h="8" flexShrink={0} />;
  const dark = resolvedTheme === "dark";
  return (
    <IconButton variant="ghost" size="sm" aria-label="Modo escuro" aria-pressed={dark} onClick={() => setTheme(dark ? "light" : "dark")}>
      {dark ? <Moon /> : <Sun />}
    </IconButton>
  );
}
