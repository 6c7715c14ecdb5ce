// A product's picture in a list row, or a box icon when it has none.
import { Flex, Image } from "@chakra-ui/react";
import { Package } from "lucide-react";
import type { Product } from "../../domain/product";

export function ProductThumb({ product, size = "2.5rem" }: { product: Pick<Product, "image">; size?: string }) {
  return (
    <Flex w={size} h={size} flexShrink={0} align="center" justify="center" borderRadius="l2" overflow="hidden" bg="bg.muted" color="fg.muted">
      {product.image?.url ? <Image src={product.image.url} alt="" w="100%" h="100%" objectFit="cover" /> : <Package size={18} />}
    </Flex>
  );
}
