import { Flex, Heading, Text } from "@chakra-ui/react";
import { Card } from "../widgets/display";
import { Logo } from "../widgets/Logo";

/** The first screen while the sign-in screens are not there yet. */
export default function StartScreen() {
  return (
    <Flex minH="100vh" align="center" justify="center" bg="bg.canvas" p="6">
      <Card p="8" maxW="md" w="full" layerStyle="sheet">
        <Flex direction="column" gap="4" align="flex-start">
          <Logo size={40} />
          <Heading size="lg">Bem-vindo</Heading>
          <Text color="fg.muted" fontSize="sm">
            Facturação electrónica AGT para PMEs angolanas.
          </Text>
        </Flex>
      </Card>
    </Flex>
  );
}
