// The assistant's icon (a receipt with eyes and a smile) and its avatar.
import { Box, type BoxProps } from "@chakra-ui/react";

export interface RuxiGlyphProps {
  size?: string | number;
  blink?: boolean;
}

export function RuxiGlyph({ size = "1em", blink = false }: RuxiGlyphProps) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.8}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
      className={blink ? "ruxi-blink" : undefined}
    >
      <path d="M7.5 2.5h9A1.5 1.5 0 0 1 18 4v17l-2-1.4-2 1.4-2-1.4-2 1.4-2-1.4-2 1.4V4a1.5 1.5 0 0 1 1.5-1.5Z" />
      <circle className="ruxi-eye" cx="9.6" cy="9.4" r="1.25" fill="currentColor" stroke="none" />
      <circle className="ruxi-eye" cx="14.4" cy="9.4" r="1.25" fill="currentColor" stroke="none" />
      <path d="M9.4 13.4c1.4 1.5 3.8 1.5 5.2 0" />
    </svg>
  );
}

export interface RuxiAvatarProps extends Omit<BoxProps, "children"> {
  size?: number;
  blink?: boolean;
}

/** A brand square with the glyph at 64 % of its size. */
export function RuxiAvatar({ size = 8, blink = false, ...rest }: RuxiAvatarProps) {
  return (
    <Box
      flexShrink={0}
      w={size}
      h={size}
      rounded="l3"
      bg="brand.solid"
      color="brand.contrast"
      display="flex"
      alignItems="center"
      justifyContent="center"
      {...rest}
    >
      <RuxiGlyph size="64%" blink={blink} />
    </Box>
  );
}
