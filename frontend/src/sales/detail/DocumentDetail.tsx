// The page of one sales document: as the application knows it with the platform's newer
// tax-authority state, its preview, the ways to print it and what may still be done with it
// (the state and the actions are `useDocumentDetail`'s, the pieces `DocumentDetailParts`').
import { Alert, Box, Button, Grid, Skeleton, Stack } from "@chakra-ui/react";
import { ArrowLeft } from "lucide-react";
import { Link as RouterLink, useParams } from "react-router";
import { isNoOfflineCopy, NoOfflineCopy } from "../../shell/widgets/notices";
import { AgtCard, HistoryCard, InternalCard } from "./DetailCards";
import { DocumentActionsCard, DocumentDialogs, DocumentHeading, DocumentNotices } from "./DocumentDetailParts";
import { DocumentPreview } from "./DocumentPreview";
import { useDocumentDetail } from "./useDocumentDetail";

export default function DocumentDetail() {
  const detail = useDocumentDetail(useParams().number ?? "");
  const { number, offline, tenant, query, view, busy, check } = detail;

  if (query.loading && !query.data) {
    return (
      <Grid templateColumns={{ base: "1fr", lg: "minmax(0, 3fr) minmax(0, 2fr)" }} gap="4" aria-busy="true">
        <Skeleton h="32rem" />
        <Skeleton h="20rem" />
      </Grid>
    );
  }
  if (!view || (!view.doc && !view.platform)) {
    if (isNoOfflineCopy(query.error)) return <NoOfflineCopy />;
    return (
      <Alert.Root status="error">
        <Alert.Indicator />
        <Alert.Title>{query.error || "Documento não encontrado."}</Alert.Title>
      </Alert.Root>
    );
  }
  const shown = { ...detail, view };
  const { doc } = view;

  return (
    <Box>
      <Button asChild size="sm" variant="ghost" mb="2">
        <RouterLink to="/app/documentos">
          <ArrowLeft /> Documentos
        </RouterLink>
      </Button>
      <DocumentHeading detail={shown} />
      <DocumentNotices doc={doc} />

      <Grid templateColumns={{ base: "1fr", lg: "minmax(0, 3fr) minmax(0, 2fr)" }} gap="4" alignItems="start">
        <DocumentPreview tenant={tenant} view={view} number={number} />
        <Stack gap="4">
          {view.fiscal && doc?.internal && <InternalCard doc={doc} />}
          {view.fiscal && doc && !doc.internal && <AgtCard doc={doc} offline={offline} checking={busy === "check"} onCheck={() => void check()} />}
          <DocumentActionsCard detail={shown} />
          <HistoryCard doc={doc} platform={view.platform} />
        </Stack>
      </Grid>

      <DocumentDialogs detail={shown} />
    </Box>
  );
}
