import { Flex, Heading, Text } from "@chakra-ui/react";
import { Logo } from "../../shell/widgets/Logo";

export const MAINTENANCE_DEFAULT_TEXT = "O Zuvarento está em manutenção. Voltamos em breve.";

export function MaintenanceScreen({ message }: { message?: string }) {
  return (
    <Flex direction="column" align="center" justify="center" textAlign="center" minH="70vh" gap="4" px="4">
      <Logo size={36} />
      <Heading size="lg">Estamos em manutenção</Heading>
      <Text color="fg.muted" maxW="md">
        {message || MAINTENANCE_DEFAULT_TEXT}
      </Text>
    </Flex>
  );
}
