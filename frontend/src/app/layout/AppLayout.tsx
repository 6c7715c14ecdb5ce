// The frame of every signed-in page under /app: side navigation, header, offline strip and content.
import { Box, chakra, Flex, IconButton, Text } from "@chakra-ui/react";
import { Menu as MenuIcon, PanelLeftClose, PanelLeftOpen } from "lucide-react";
import { Suspense, useMemo, useState, type ReactNode } from "react";
import { Link, Outlet, useLocation } from "react-router";
import { useOnline } from "../../core/useOnline";
import { useAuthStore } from "../../shell/stores/auth";
import { PageSkeleton } from "../../shell/widgets/display";
import { Logo } from "../../shell/widgets/Logo";
import { DrawerBody, DrawerCloseTrigger, DrawerContent, DrawerFooter, DrawerHeader, DrawerRoot, Tooltip } from "../../shell/widgets/overlays";
import { ColorModeButton } from "../../shell/widgets/ColorModeButton";
import { MaintenanceScreen } from "./MaintenanceScreen";
import { appNavSections, filterNav, type NavGroup } from "./navSections";
import { NetworkChip } from "./NetworkChip";
import { SideNav } from "./SideNav";
import { readSidebarCollapsed, writeSidebarCollapsed } from "./sidebarState";
import { GuidedTourSlot, NotificationBellSlot, RuxiButtonSlot, StationIdleGuardSlot, TourButton } from "./slots";
import { StoreSwitcher } from "./StoreSwitcher";
import { OFFLINE_STRIP_TEXT } from "./syncTexts";
import { UserMenu } from "./UserMenu";
import { useSiteStatus } from "../../shell/widgets/useSiteStatus";
import { useFocusKeeper } from "../../shell/widgets/useFocusKeeper";

const CONTENT_ID = "conteudo";

/** The first stop of Tab: past the navigation and the header, straight to the page. */
function SkipLink() {
  return (
    <chakra.a
      href={"#" + CONTENT_ID}
      position="fixed"
      top="2"
      insetStart="2"
      zIndex="skipNav"
      px="4"
      py="2"
      bg="bg.panel"
      color="brand.fg"
      fontWeight="semibold"
      borderWidth="1px"
      borderColor="border"
      borderRadius="l2"
      transform="translateY(-200%)"
      _focusVisible={{ transform: "none" }}
      onClick={(e) => {
        // the router owns the address: move the focus without a new history entry
        e.preventDefault();
        document.getElementById(CONTENT_ID)?.focus();
      }}
    >
      Saltar para o conteúdo
    </chakra.a>
  );
}

export interface AppLayoutProps {
  sections?: readonly NavGroup[];
  area?: "app";
  footer?: ReactNode;
  children?: ReactNode;
}

export function AppLayout({ sections, footer, children }: AppLayoutProps) {
  const access = useAuthStore((s) => s.user?.access);
  const visible = useMemo(() => filterNav(sections ?? appNavSections(), access), [sections, access]);
  const [collapsed, setCollapsed] = useState(readSidebarCollapsed);
  const site = useSiteStatus();
  const online = useOnline();
  useFocusKeeper(CONTENT_ID);
  const path = useLocation().pathname;
  // The drawer belongs to the path it was opened on, so choosing an item closes it.
  const [drawerPath, setDrawerPath] = useState<string | null>(null);
  const drawerOpen = drawerPath === path;

  const flip = () => {
    setCollapsed(!collapsed);
    writeSidebarCollapsed(!collapsed);
  };

  return (
    <Flex minH="100vh" bg="bg.canvas">
      <SkipLink />
      <Box
        as="aside"
        hideBelow="lg"
        position="sticky"
        top="0"
        h="100vh"
        flexShrink={0}
        w={collapsed ? "5rem" : "18rem"}
        transition="width 0.2s"
        borderRightWidth="1px"
        borderColor="border"
        bg="bg.panel"
        display="flex"
        flexDirection="column"
      >
        <Flex h="16" align="center" px={collapsed ? "0" : "5"} justify={collapsed ? "center" : "flex-start"} flexShrink={0}>
          <Link to="/app" aria-label={collapsed ? "Zuvarento, início" : undefined}>
            {collapsed ? <Logo size={30} iconOnly /> : <Logo size={28} />}
          </Link>
        </Flex>
        <Box flex="1" overflowY="auto">
          <SideNav sections={visible} collapsed={collapsed} />
        </Box>
        {footer}
      </Box>

      <Flex direction="column" flex="1" minW="0">
        <Flex
          as="header"
          position="sticky"
          top="0"
          zIndex="sticky"
          h="16"
          align="center"
          justify="space-between"
          gap="3"
          px={{ base: "3", md: "6" }}
          borderBottomWidth="1px"
          borderColor="border"
          backdropFilter="blur(10px)"
          // The panel colour at 85 % on a layer of its own: the kit's "colour/85" form is color-mix(),
          // which the host's Chromium 102 does not know.
          _before={{ content: '""', position: "absolute", inset: "0", bg: "bg.panel", opacity: 0.85, zIndex: -1 }}
        >
          <Flex align="center" gap="2" minW="0">
            <IconButton variant="ghost" size="sm" aria-label="Abrir menu" hideFrom="lg" onClick={() => setDrawerPath(path)}>
              <MenuIcon />
            </IconButton>
            <Box hideBelow="lg">
              <Tooltip content={collapsed ? "Expandir menu" : "Encolher menu"}>
                <IconButton variant="ghost" size="sm" aria-label={collapsed ? "Expandir menu lateral" : "Encolher menu lateral"} aria-expanded={!collapsed} onClick={flip}>
                  {collapsed ? <PanelLeftOpen /> : <PanelLeftClose />}
                </IconButton>
              </Tooltip>
            </Box>
            <Box hideFrom="sm">
              <Logo size={26} iconOnly />
            </Box>
            <Box hideBelow="sm" hideFrom="lg">
              <Logo size={26} />
            </Box>
          </Flex>
          <Flex align="center" gap="1.5">
            <StoreSwitcher />
            <Box data-tour="header-network">
              <NetworkChip />
            </Box>
            <NotificationBellSlot />
            <RuxiButtonSlot maintenance={site.maintenance} />
            <TourButton />
            <ColorModeButton />
            <UserMenu />
          </Flex>
        </Flex>

        {!online && (
          <Box w="full" bg="bg.muted" py="1.5" px="4">
            <Text fontSize="xs" textAlign="center">
              {OFFLINE_STRIP_TEXT}
            </Text>
          </Box>
        )}

        <Box as="main" id={CONTENT_ID} tabIndex={-1} outline="none" flex="1" w="full" maxW="80rem" mx="auto" px={{ base: "4", md: "8" }} py={{ base: "5", md: "8" }}>
          {site.maintenance ? (
            <MaintenanceScreen message={site.message} />
          ) : (
            <Suspense fallback={<PageSkeleton />}>{children ?? <Outlet />}</Suspense>
          )}
        </Box>
      </Flex>

      <StationIdleGuardSlot />
      <GuidedTourSlot autoStart={!site.maintenance} />

      <DrawerRoot open={drawerOpen} placement="start" size="xs" onOpenChange={(e) => setDrawerPath(e.open ? path : null)}>
        <DrawerContent>
          <DrawerCloseTrigger />
          <DrawerHeader>
            <Link to="/app">
              <Logo size={28} />
            </Link>
          </DrawerHeader>
          <DrawerBody px="0">
            <SideNav sections={visible} />
          </DrawerBody>
          {footer && <DrawerFooter>{footer}</DrawerFooter>}
        </DrawerContent>
      </DrawerRoot>
    </Flex>
  );
}

export default AppLayout;
