import { ChakraProvider } from "@chakra-ui/react";
import { ThemeProvider } from "next-themes";
import type { ReactNode } from "react";
import { system } from "./theme/theme";

/** The kit's theme and the colour mode: a class on <html>, stored under "theme", light by default. */
export function AppProviders({ children, defaultMode = "light" }: { children: ReactNode; defaultMode?: "light" | "dark" }) {
  return (
    <ChakraProvider value={system}>
      <ThemeProvider attribute="class" storageKey="theme" defaultTheme={defaultMode} enableSystem={false} disableTransitionOnChange>
        {children}
      </ThemeProvider>
    </ChakraProvider>
  );
}
