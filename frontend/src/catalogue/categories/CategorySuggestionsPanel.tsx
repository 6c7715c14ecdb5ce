// Suggested categories the service proposes, added with one click.
import { Box, Button, Flex, Text, Wrap } from "@chakra-ui/react";
import { Check, ChevronDown, ChevronUp, Plus } from "lucide-react";
import { useState } from "react";
import { categoriesApi } from "../../core/api";
import { useAccess } from "../../shell/access/useAccess";
import { Card } from "../../shell/widgets/display";
import { useCachedQuery } from "../../shell/widgets/hooks";
import { toaster } from "../../shell/widgets/toaster";
import { errorMessage } from "../framework/catalogTexts";
import { addChosenLabel, addedSuggestionsText, suggestionsLead, suggestionsOpen, type CategorySuggestion } from "./categories";
import { useCategories } from "./useCategories";

const fetchSuggestions = () => categoriesApi.suggestions() as unknown as Promise<{ items: CategorySuggestion[] }>;

export function CategorySuggestionsPanel({ reload, total }: { reload: () => void; total: number | undefined }) {
  const access = useAccess();
  const suggestions = useCachedQuery(fetchSuggestions, "categories:suggestions");
  const categories = useCategories();
  const [userOpen, setUserOpen] = useState<boolean | null>(null);
  const [chosen, setChosen] = useState<string[]>([]);
  const [running, setRunning] = useState<"chosen" | "all" | null>(null);

  const items = suggestions.data?.items ?? [];
  const missing = items.filter((s) => !s.exists);
  if (!access.can("catalog") || missing.length === 0) return null;
  const open = suggestionsOpen(userOpen, total);

  const add = async (names: string[], which: "chosen" | "all") => {
    if (names.length === 0) return;
    setRunning(which);
    try {
      const answer = await categoriesApi.addDefaults(names);
      toaster.create({ type: "success", title: addedSuggestionsText(answer.created?.length ?? 0) });
      setChosen([]);
      suggestions.reload();
      categories.reload();
      reload();
    } catch (error) {
      toaster.create({ type: "error", title: errorMessage(error) || "Não foi possível adicionar." });
    } finally {
      setRunning(null);
    }
  };

  const toggle = (name: string) => setChosen((c) => (c.includes(name) ? c.filter((n) => n !== name) : [...c, name]));

  return (
    <Card p="4" mb="4">
      <Flex gap="3" align="center">
        <Box flex="1">
          <Text fontWeight="semibold">Categorias sugeridas</Text>
          <Text fontSize="sm" color="fg.muted">
            {suggestionsLead(missing.length)}
          </Text>
        </Box>
        <Button size="sm" variant="ghost" onClick={() => setUserOpen(!open)}>
          {open ? "Esconder" : "Ver sugestões"} {open ? <ChevronUp /> : <ChevronDown />}
        </Button>
      </Flex>
      {open && (
        <Box mt="3">
          <Wrap gap="2">
            {items.map((s) => {
              const picked = chosen.includes(s.name);
              if (s.exists)
                return (
                  <Button key={s.name} size="xs" borderRadius="full" variant="subtle" disabled title="Já existe">
                    <Check /> {s.name}{" "}
                    <Text as="span" fontSize="2xs">
                      já existe
                    </Text>
                  </Button>
                );
              return (
                <Button
                  key={s.name}
                  size="xs"
                  borderRadius="full"
                  aria-pressed={picked}
                  title={s.description}
                  variant={picked ? "solid" : "outline"}
                  colorPalette={picked ? "brand" : "gray"}
                  onClick={() => toggle(s.name)}
                >
                  {picked ? <Check /> : <Plus />} {s.name}
                </Button>
              );
            })}
          </Wrap>
          <Flex gap="2" mt="3" wrap="wrap">
            <Button size="sm" colorPalette="brand" disabled={chosen.length === 0} loading={running === "chosen"} onClick={() => void add(chosen, "chosen")}>
              {addChosenLabel(chosen.length)}
            </Button>
            <Button size="sm" variant="outline" loading={running === "all"} onClick={() => void add(missing.map((s) => s.name), "all")}>
              Adicionar todas ({missing.length})
            </Button>
          </Flex>
        </Box>
      )}
    </Card>
  );
}
