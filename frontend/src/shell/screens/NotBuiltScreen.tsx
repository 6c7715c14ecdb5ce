import { Flex } from "@chakra-ui/react";
import { Construction } from "lucide-react";
import { EmptyState } from "../widgets/display";

/** Stands in for a page of this address until the page itself is part of the program. */
export default function NotBuiltScreen() {
  return (
    <Flex direction="column" maxW="lg" mx="auto" py="12">
      <EmptyState icon={<Construction size={28} />} title="Em breve" description="Esta página ainda não está disponível nesta versão." />
    </Flex>
  );
}
