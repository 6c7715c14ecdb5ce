import { Box, Button, Flex, Stack, Text, Tooltip as KitTooltip, Portal } from "@chakra-ui/react";
import { ChevronDown } from "lucide-react";
import { useState } from "react";
import { NavLink, useLocation } from "react-router";
import { foldedVisibleItem, type NavEntry, type NavGroup } from "./navSections";
import { readClosedSections, toggleClosedSection, writeClosedSections } from "./sidebarState";
import { useTourStore } from "../tour/tourStore";

export interface SideNavProps {
  sections: readonly NavGroup[];
  collapsed?: boolean;
}

export function SideNav({ sections, collapsed = false }: SideNavProps) {
  const path = useLocation().pathname;
  const tourOpen = useTourStore((s) => s.open);
  const [closed, setClosed] = useState<string[]>(readClosedSections);
  const unfoldAll = collapsed || tourOpen;

  const toggle = (title: string) => {
    const next = toggleClosedSection(closed, title);
    setClosed(next);
    writeClosedSections(next);
  };

  return (
    <Stack as="nav" aria-label="Menu principal" gap="1" px={collapsed ? "2" : "3"} py="3">
      {sections.map((group, index) => {
        const folded = !unfoldAll && closed.includes(group.title);
        const visible = folded ? [foldedVisibleItem(group.items, path)].filter((i): i is NavEntry => i !== null) : group.items;
        return (
          <Box key={group.title} mt={index === 0 ? 0 : collapsed ? "1" : "3"}>
            {collapsed ? (
              index > 0 && <Box as="hr" borderColor="border" mb="2" mx="2" />
            ) : (
              <Button
                variant="plain"
                size="xs"
                w="full"
                justifyContent="space-between"
                px="3"
                h="7"
                fontWeight="bold"
                textTransform="uppercase"
                letterSpacing="0.1em"
                color="fg.muted"
                aria-expanded={!folded}
                onClick={() => toggle(group.title)}
              >
                {group.title}
                <Box as="span" transform={folded ? "rotate(-90deg)" : undefined} transition="transform 0.2s">
                  <ChevronDown size={14} />
                </Box>
              </Button>
            )}
            <Stack gap="0.5">
              {visible.map((item) => (
                <NavItem key={item.to} item={item} collapsed={collapsed} />
              ))}
            </Stack>
          </Box>
        );
      })}
    </Stack>
  );
}

function NavItem({ item, collapsed }: { item: NavEntry; collapsed: boolean }) {
  const Icon = item.icon;
  // A block, so that its focus ring outlines the whole item.
  const link = (
    <NavLink to={item.to} end={item.end} data-tour={item.to} aria-label={collapsed ? item.label : undefined} style={{ display: "block", borderRadius: "3px" }}>
      {({ isActive }) => (
        <Flex
          align="center"
          gap="3"
          px="3"
          py="2"
          borderRadius="l2"
          justify={collapsed ? "center" : undefined}
          bg={isActive ? "brand.subtle" : undefined}
          color={isActive ? "brand.fg" : "fg.muted"}
          fontWeight={isActive ? "600" : "500"}
          _hover={isActive ? undefined : { bg: "bg.muted" }}
        >
          <Box as="span" flexShrink={0}>
            <Icon size={18} />
          </Box>
          {!collapsed && (
            <Box minW="0">
              <Text fontSize="sm" truncate>
                {item.label}
              </Text>
              <Text fontSize="xs" color="fg.subtle" fontWeight="400" truncate>
                {item.hint}
              </Text>
            </Box>
          )}
        </Flex>
      )}
    </NavLink>
  );
  if (!collapsed) return link;
  return (
    <KitTooltip.Root openDelay={150} positioning={{ placement: "right" }}>
      <KitTooltip.Trigger asChild>
        <Box>{link}</Box>
      </KitTooltip.Trigger>
      <Portal>
        <KitTooltip.Positioner>
          <KitTooltip.Content>{item.label}</KitTooltip.Content>
        </KitTooltip.Positioner>
      </Portal>
    </KitTooltip.Root>
  );
}
