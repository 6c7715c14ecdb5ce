// The company's name and tax id with what it still lacks for electronic invoicing; opens the
// company settings.
import { Box, Flex, Progress, Stack, Text } from "@chakra-ui/react";
import { Check, Circle } from "lucide-react";
import { Link as RouterLink } from "react-router";
import type { Tenant } from "../../core/session";
import type { CompanyChecklist } from "./companyChecklist";

export function CompanyChecklistCard({ tenant, checklist }: { tenant: Tenant; checklist: CompanyChecklist }) {
  const total = checklist.items.length;
  const complete = checklist.done === total;
  const percent = Math.round((checklist.done / total) * 100);
  return (
    <RouterLink to="/app/empresa" data-complete={complete ? "true" : "false"}>
      <Box
        p="4"
        borderWidth="1px"
        borderRadius="l3"
        borderColor={complete ? "brand.border" : "border"}
        bg={complete ? "brand.subtle" : "bg.panel"}
        _hover={{ borderColor: "brand.solid" }}
      >
        <Flex justify="space-between" align="baseline" gap="3" mb="2">
          <Text fontWeight="bold" truncate>
            {tenant.company?.name ?? ""}
          </Text>
          <Text fontFamily="mono" fontSize="sm" flexShrink={0}>
            {tenant.nif}
          </Text>
        </Flex>
        <Flex align="center" gap="3" mb="3">
          <Progress.Root value={percent} max={100} size="sm" colorPalette="brand" flex="1" aria-label="Dados para facturar com a AGT">
            <Progress.Track>
              <Progress.Range />
            </Progress.Track>
          </Progress.Root>
          <Text fontSize="xs" color="fg.muted" flexShrink={0}>{`${checklist.done}/${total}`}</Text>
        </Flex>
        <Stack gap="1.5" as="ul" listStyleType="none">
          {checklist.items.map((item) => (
            <Flex as="li" key={item.label} align="center" gap="2" fontSize="sm" data-done={item.done ? "true" : "false"}>
              <Box color={item.done ? "brand.fg" : "fg.subtle"} flexShrink={0} aria-hidden>
                {item.done ? <Check size={16} /> : <Circle size={16} />}
              </Box>
              <Text color={item.done ? "fg" : "fg.muted"}>{item.label}</Text>
            </Flex>
          ))}
        </Stack>
      </Box>
    </RouterLink>
  );
}
