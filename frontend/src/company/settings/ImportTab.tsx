// "Importar dados": the programs whose data will be importable; nothing is imported yet.
import { Alert, Badge, Box, Button, Flex, Heading, Stack, Text } from "@chakra-ui/react";
import { Upload } from "lucide-react";
import { useState } from "react";
import { Card, OptionCards } from "../../shell/widgets";
import { DATA_IMPORT_SOURCES, importBoxText, type ImportSource } from "./backupText";

export function ImportTab() {
  const [source, setSource] = useState<ImportSource | null>(null);
  return (
    <Card p="6" maxW="5xl">
      <Heading size="md" mb="2">
        De onde vêm os dados?
      </Heading>
      <Text color="fg.muted" mb="4">
        Traga os clientes, os produtos e o stock do programa que usava antes, para não ter de os escrever outra vez. Os documentos já emitidos noutro programa ficam lá: na AGT continuam válidos com o número que tinham.
      </Text>
      <OptionCards legend="Programa de origem" name="origem" value={source} onChange={setSource} options={DATA_IMPORT_SOURCES} columns={3} wideFrom="lg" wrapLabels />
      {source && (
        <Stack gap="4" mt="4">
          <Alert.Root status="info">
            <Alert.Indicator />
            <Alert.Content>
              <Alert.Title>
                {"Em desenvolvimento "}
                <Badge size="xs" variant="solid" colorPalette="orange">
                  Brevemente
                </Badge>
              </Alert.Title>
              <Alert.Description>{importBoxText(source)}</Alert.Description>
            </Alert.Content>
          </Alert.Root>
          <Box borderWidth="2px" borderStyle="dashed" borderRadius="l3" p="6" opacity={0.7} textAlign="center">
            <Flex direction="column" align="center" gap="2">
              <Upload />
              <Text fontWeight="semibold">Carregar ficheiros</Text>
              <Text fontSize="sm" color="fg.muted">
                Vai poder arrastar para aqui os ficheiros exportados e ver o que entra antes de confirmar.
              </Text>
              <Button size="sm" variant="outline" disabled>
                Escolher ficheiros
              </Button>
            </Flex>
          </Box>
        </Stack>
      )}
    </Card>
  );
}
