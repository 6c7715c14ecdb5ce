import { Box, type BoxProps } from "@chakra-ui/react";

/** "RASCUNHO" across a preview: it does not catch the pointer and cannot be selected. */
export function DraftMark({ fontSize, color }: Pick<BoxProps, "fontSize" | "color">) {
  return (
    <Box
      aria-hidden
      data-testid="draft-mark"
      position="absolute"
      top="40%"
      left="50%"
      // `transform`, not the `translate` property: the host's engine predates it.
      transform="translate(-50%, -50%) rotate(-24deg)"
      fontSize={fontSize}
      fontWeight="800"
      fontFamily="heading"
      letterSpacing="0.1em"
      color={color}
      pointerEvents="none"
      userSelect="none"
      whiteSpace="nowrap"
      zIndex={1}
    >
      RASCUNHO
    </Box>
  );
}
