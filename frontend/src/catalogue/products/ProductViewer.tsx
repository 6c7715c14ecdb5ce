// The read-only view of one product.
import { Badge, Box, Button, Dialog, Flex, Link, Portal, SimpleGrid, Text } from "@chakra-ui/react";
import { BarChart3, FileIcon, Pencil } from "lucide-react";
import type { ReactNode } from "react";
import { useNavigate } from "react-router";
import { useAccess } from "../../shell/access/useAccess";
import { exemptionLabel } from "../../domain/constants";
import { formatKz, formatQty } from "../../domain/format";
import { TestBadge } from "../../shell/widgets/display";
import { useCategories } from "../categories/useCategories";
import { ProductThumb } from "./ProductThumb";
import { isLowStock, priceWithVat, productTypeColor, productTypeLabel, type Product } from "../../domain/product";
import { formatFileSize } from "./products";

function Value({ label, span, children }: { label: string; span?: boolean; children: ReactNode }) {
  return (
    <Box gridColumn={span ? "span 2" : undefined}>
      <Text fontSize="xs" color="fg.muted">
        {label}
      </Text>
      <Box>{children}</Box>
    </Box>
  );
}

export function LowStockBadge() {
  return (
    <Badge variant="subtle" colorPalette="red">
      Stock baixo
    </Badge>
  );
}

export function ProductViewer({ item, onClose, onEdit }: { item: Product; onClose: () => void; onEdit: () => void }) {
  const access = useAccess();
  const navigate = useNavigate();
  const { names } = useCategories();
  const category = item.categoryId ? (names.get(item.categoryId) ?? "—") : "Sem categoria";
  return (
    <Dialog.Root open placement="center" scrollBehavior="inside" onOpenChange={(e) => !e.open && onClose()}>
      <Portal>
        <Dialog.Backdrop />
        <Dialog.Positioner>
          <Dialog.Content>
            <Dialog.Header>
              <Dialog.Title>Produto</Dialog.Title>
            </Dialog.Header>
            <Dialog.Body>
              <Flex gap="3" align="center" mb="4">
                <ProductThumb product={item} size="4rem" />
                <Box>
                  <Text fontWeight="bold" fontSize="lg">
                    {item.name}
                  </Text>
                  <Flex gap="2">
                    <Badge colorPalette={productTypeColor(item.type)}>{productTypeLabel(item.type)}</Badge>
                    {item.mock && <TestBadge />}
                  </Flex>
                </Box>
              </Flex>
              <SimpleGrid columns={2} gap="3">
                <Value label="SKU (Código)">
                  <Text fontFamily="mono">{item.code || "—"}</Text>
                </Value>
                <Value label="Tipo">{productTypeLabel(item.type)}</Value>
                <Value label="Categoria">{category}</Value>
                <Value label="Descrição" span>
                  <Text whiteSpace="pre-wrap">{item.description || "—"}</Text>
                </Value>
                <Value label="Preço">{formatKz(item.price)}</Value>
                <Value label="IVA">{item.iva}%</Value>
                {item.iva === 0 && <Value label="Motivo de isenção">{item.scheme ? exemptionLabel(item.scheme) : "—"}</Value>}
                <Value label="Preço com IVA">{formatKz(priceWithVat(item))}</Value>
                {item.type === "fisico" && (
                  <>
                    <Value label="Stock">
                      <Flex gap="2" align="center">
                        {typeof item.stock === "number" ? formatQty(item.stock) : "—"}
                        {isLowStock(item) && <LowStockBadge />}
                      </Flex>
                    </Value>
                    <Value label="Alerta de stock">{typeof item.stockAlert === "number" ? formatQty(item.stockAlert) : "—"}</Value>
                  </>
                )}
                {item.type === "digital" && (
                  <Value label="Arquivo digital" span>
                    {item.file ? (
                      <Flex gap="2" align="center">
                        <FileIcon size={16} /> {item.file.name} · {formatFileSize(item.file.size)}
                        {item.file.url && !item.file.mock && (
                          <Link href={item.file.url} target="_blank">
                            {" "}
                            Descarregar
                          </Link>
                        )}
                      </Flex>
                    ) : (
                      "Sem arquivo. Carregue-o na edição."
                    )}
                  </Value>
                )}
              </SimpleGrid>
            </Dialog.Body>
            <Dialog.Footer>
              <Button variant="outline" onClick={onClose}>
                Fechar
              </Button>
              {access.can("reports") && (
                <Button variant="outline" onClick={() => navigate("/app/relatorios?produto=" + encodeURIComponent(item.id))}>
                  <BarChart3 /> Ver relatório
                </Button>
              )}
              <Button colorPalette="brand" onClick={onEdit}>
                <Pencil /> Editar
              </Button>
            </Dialog.Footer>
          </Dialog.Content>
        </Dialog.Positioner>
      </Portal>
    </Dialog.Root>
  );
}
