// Small display pieces shared by the screens.
import { Badge, Box, Flex, Heading, Skeleton, Text, type BoxProps } from "@chakra-ui/react";
import type { ReactNode } from "react";
import { agtStatusOf, DOC_TYPES } from "../../domain/constants";

export function Card(props: BoxProps) {
  return <Box bg="bg.panel" borderWidth="1px" borderColor="border.muted" borderRadius="l3" {...props} />;
}

export interface PageHeaderProps {
  title: ReactNode;
  description?: ReactNode;
  icon?: ReactNode;
  actions?: ReactNode;
}

export function PageHeader({ title, description, icon, actions }: PageHeaderProps) {
  return (
    <Flex data-tour="page-header" direction={{ base: "column", xl: "row" }} gap="4" align={{ xl: "center" }} mb="6">
      <Flex gap="3" align="center" flex="1" minW={{ base: "0", xl: "18rem" }}>
        {icon && (
          <Flex w="3rem" h="3rem" flexShrink={0} align="center" justify="center" bg="brand.subtle" color="brand.fg" borderRadius="l3" fontSize="1.5rem" css={{ "& svg": { width: "1.5rem", height: "1.5rem" } }}>
            {icon}
          </Flex>
        )}
        <Box minW="0">
          <Heading as="h1" fontSize="2xl" letterSpacing="-0.02em">
            {title}
          </Heading>
          {description && (
            <Text fontSize="sm" color="fg.muted">
              {description}
            </Text>
          )}
        </Box>
      </Flex>
      {actions && (
        // Many actions wrap rather than squeeze the title into a narrow column.
        <Flex gap="2" wrap="wrap" minW="0" justify={{ xl: "flex-end" }}>
          {actions}
        </Flex>
      )}
    </Flex>
  );
}

export type Tone = "brand" | "blue" | "green" | "red" | "orange" | "purple" | "yellow" | "gray";

export interface StatCardProps {
  label: ReactNode;
  value: ReactNode;
  compactValue?: ReactNode;
  hint?: ReactNode;
  icon?: ReactNode;
  tone?: Tone;
  loading?: boolean;
}

export function StatCard({ label, value, compactValue, hint, icon, tone = "brand", loading }: StatCardProps) {
  return (
    <Card p="4">
      <Flex gap="3" align="center">
        {icon && (
          <Flex w="2.5rem" h="2.5rem" flexShrink={0} align="center" justify="center" bg={`${tone}.subtle`} color={`${tone}.fg`} borderRadius="l3">
            {icon}
          </Flex>
        )}
        <Box minW="0" flex="1">
          <Text fontSize="sm" color="fg.muted">
            {label}
          </Text>
          {loading ? (
            <Skeleton h="1.5rem" w="8rem" mt="1" />
          ) : (
            <Text fontWeight="bold" fontSize="xl" className="num" truncate>
              {compactValue !== undefined ? (
                <>
                  <Box as="span" display={{ base: "inline", sm: "none" }}>
                    {compactValue}
                  </Box>
                  <Box as="span" display={{ base: "none", sm: "inline" }}>
                    {value}
                  </Box>
                </>
              ) : (
                value
              )}
            </Text>
          )}
          {hint && (
            <Text fontSize="xs" color="fg.subtle">
              {hint}
            </Text>
          )}
        </Box>
      </Flex>
    </Card>
  );
}

export function DocTypeBadge({ type }: { type: string }) {
  const entry = (DOC_TYPES as Record<string, { label: string; short: string; color: string }>)[type];
  return (
    <Badge variant="subtle" fontFamily="mono" colorPalette={entry?.color ?? "gray"} title={entry?.label}>
      {entry?.short ?? type}
    </Badge>
  );
}

export function TestBadge() {
  return (
    <Badge variant="subtle" colorPalette="orange">
      Teste
    </Badge>
  );
}

/** A record or answer that holds a write still waiting in this computer's queue. */
export function PendingBadge() {
  return (
    <Badge variant="subtle" colorPalette="orange">
      Por sincronizar
    </Badge>
  );
}

export function AgtStatusBadge({ status }: { status: string | null | undefined }) {
  const { label, color } = agtStatusOf(status);
  return (
    <Badge variant="subtle" colorPalette={color} borderRadius="full" gap="1.5">
      <Box as="span" w="6px" h="6px" borderRadius="full" bg="currentColor" />
      {label}
    </Badge>
  );
}

export interface EmptyStateProps {
  icon?: ReactNode;
  title: ReactNode;
  description?: ReactNode;
  action?: ReactNode;
}

export function EmptyState({ icon, title, description, action }: EmptyStateProps) {
  return (
    <Card borderWidth="2px" borderStyle="dashed" p="8">
      <Flex direction="column" align="center" textAlign="center" gap="3">
        {icon && (
          <Flex w="4rem" h="4rem" align="center" justify="center" borderRadius="full" bg="brand.subtle" color="brand.fg">
            {icon}
          </Flex>
        )}
        <Heading size="md">{title}</Heading>
        {description && (
          <Text fontSize="sm" color="fg.muted">
            {description}
          </Text>
        )}
        {action}
      </Flex>
    </Card>
  );
}

export function PageSkeleton() {
  return (
    <Box aria-busy="true">
      <Flex gap="3" align="center" mb="6">
        <Skeleton w="3rem" h="3rem" />
        <Box>
          <Skeleton h="1.75rem" w="14rem" mb="2" />
          <Skeleton h="1rem" w="20rem" />
        </Box>
      </Flex>
      <Skeleton h="10rem" mb="4" />
      <Skeleton h="16rem" />
    </Box>
  );
}
