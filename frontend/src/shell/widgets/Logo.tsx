import { Flex, Image, Text } from "@chakra-ui/react";
import { useTheme } from "next-themes";
import markGreen from "../assets/logo-mark.svg";
import markWhite from "../assets/logo-mark-white.svg";

export interface LogoProps {
  size?: number;
  iconOnly?: boolean;
  tone?: "auto" | "white";
}

export function Logo({ size = 32, iconOnly = false, tone = "auto" }: LogoProps) {
  const { resolvedTheme } = useTheme();
  const dark = resolvedTheme === "dark";
  const white = tone === "white" || dark;
  const wordColor = tone === "white" || dark ? "white" : "brand.600";
  return (
    <Flex align="center" gap={`${Math.round(size * 0.28)}px`} flexShrink={0}>
      <Image src={white ? markWhite : markGreen} width={`${size}px`} height={`${size}px`} alt={iconOnly ? "Zuvarento" : ""} />
      {!iconOnly && (
        <Text
          as="span"
          fontFamily="heading"
          fontWeight="600"
          fontSize={`${Math.round(size * 0.78)}px`}
          lineHeight="1"
          letterSpacing="-0.01em"
          pb={`${Math.round(size * 0.06)}px`}
          whiteSpace="nowrap"
          color={wordColor}
        >
          zuvarento
        </Text>
      )}
    </Flex>
  );
}
