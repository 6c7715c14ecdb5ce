import { Box, Flex, Text } from "@chakra-ui/react";

/** Centred spinner ring with "A carregar…", the fallback of every lazily loaded screen. */
export function Loader() {
  return (
    <Flex minH="60vh" direction="column" align="center" justify="center" gap="3" role="status">
      <Box
        w="2.5rem"
        h="2.5rem"
        borderRadius="full"
        borderWidth="3px"
        borderColor="brand.muted"
        borderTopColor="brand.solid"
        style={{ animation: "spin 0.8s linear infinite" }}
      />
      <Text fontSize="sm" color="fg.muted">
        A carregar…
      </Text>
    </Flex>
  );
}
