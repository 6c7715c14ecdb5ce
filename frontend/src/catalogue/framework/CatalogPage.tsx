// The one generic list screen of the catalogue: header, search, paged table with row actions, the
// built-in form or a page's own editor, an optional viewer and the delete confirmation.
import { Box, Button, Flex, IconButton, Input, InputGroup, Skeleton, Stack, Table } from "@chakra-ui/react";
import { Eye, Pencil, Plus, Search, Trash2 } from "lucide-react";
import { useState } from "react";
import { isNoOfflineCopy, NoOfflineCopy, OfflineNotice } from "../../shell/widgets/notices";
import { ConfirmDialog } from "../../shell/widgets/ConfirmDialog";
import { Card, EmptyState, PageHeader, PendingBadge } from "../../shell/widgets/display";
import { PAGE_SIZE, usePaged } from "../../shell/widgets/hooks";
import { Pager } from "../../shell/widgets/Pager";
import { toaster } from "../../shell/widgets/toaster";
import { CatalogForm } from "./CatalogForm";
import {
  catalogTexts,
  DEFAULT_DELETE_NOTE,
  DELETE_FAILED_TEXT,
  EMPTY_DESCRIPTION,
  emptyTitle,
  errorMessage,
  firstFieldError,
  hasActiveFilter,
  introTotal,
  NO_RESULTS_TEXT,
  SAVE_FAILED_TEXT,
} from "./catalogTexts";
import type { CatalogRecord } from "../../domain/record";
import type { CatalogPageProps, FormValues } from "./types";

type Subject<T> = { item: T | null } | null;

/** "Editar: Água Kianda": an action of a row says which record it acts on. */
export function actionName(action: string, item: CatalogRecord): string {
  const name = typeof item.name === "string" ? item.name : typeof item.description === "string" ? item.description : "";
  return name.trim() ? action + ": " + name.trim() : action;
}

export function CatalogPage<T extends CatalogRecord>(props: CatalogPageProps<T>) {
  const { noun, feminine, fields = [], columns, api, viewer, editor } = props;
  const texts = catalogTexts(noun, feminine);
  const paged = usePaged(props.list, props.filters ?? {}, props.cacheKey);
  const [subject, setSubject] = useState<Subject<T>>(null);
  const [values, setValues] = useState<FormValues>({});
  const [formError, setFormError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [viewing, setViewing] = useState<T | null>(null);
  const [deleting, setDeleting] = useState<T | null>(null);

  const filtered = paged.search !== "" || hasActiveFilter(props.filters);
  const total = paged.data ? paged.data.total : undefined;

  const open = (item: T | null) => {
    setSubject({ item });
    setValues(props.toForm ? props.toForm(item) : {});
    setFormError(null);
  };
  const close = () => setSubject(null);

  const save = async () => {
    if (busy || !subject) return;
    setBusy(true);
    setFormError(null);
    try {
      if (!props.fromForm) return;
      const message = firstFieldError(fields, values);
      if (message) {
        setFormError(message);
        return;
      }
      const body = props.fromForm(values);
      if (subject.item) await api.update(subject.item.id, body, subject.item.updatedAt ?? null);
      else await api.create(body);
      toaster.create({ type: "success", title: subject.item ? texts.updated : texts.added });
      close();
      paged.reload();
    } catch (error) {
      setFormError(errorMessage(error) || SAVE_FAILED_TEXT);
    } finally {
      setBusy(false);
    }
  };

  const remove = async () => {
    if (!deleting) return;
    try {
      await api.remove(deleting.id);
      toaster.create({ type: "success", title: texts.deleted });
      paged.reload();
    } catch (error) {
      toaster.create({ type: "error", title: DELETE_FAILED_TEXT, description: errorMessage(error) || undefined });
    }
  };

  const addButton = (
    <Button colorPalette="brand" onClick={() => open(null)}>
      <Plus /> Adicionar
    </Button>
  );

  const emptyCatalog = !filtered && (!paged.data || paged.data.total === 0) && !paged.loading && !paged.error;

  const noCopy = isNoOfflineCopy(paged.error) && !paged.data;

  let listArea;
  if (noCopy) {
    listArea = <NoOfflineCopy />;
  } else if (paged.loading && !paged.data) {
    listArea = (
      <Stack gap="2" aria-busy="true">
        {[0, 1, 2].map((i) => (
          <Skeleton key={i} h="3rem" />
        ))}
      </Stack>
    );
  } else if (emptyCatalog) {
    listArea = (
      <EmptyState
        icon={props.icon}
        title={emptyTitle(props.title)}
        description={EMPTY_DESCRIPTION}
        action={
          <Button colorPalette="brand" borderRadius="full" onClick={() => open(null)}>
            <Plus /> Adicionar o primeiro
          </Button>
        }
      />
    );
  } else {
    listArea = (
      <Card p="4">
        <Flex gap="3" direction={{ base: "column", md: "row" }} mb="3">
          <InputGroup flex="1" startElement={<Search size={16} />}>
            <Input
              aria-label={props.searchPlaceholder ?? "Procurar…"}
              placeholder={props.searchPlaceholder ?? "Procurar…"}
              maxLength={80}
              value={paged.q}
              onChange={(e) => paged.setQ(e.target.value)}
            />
          </InputGroup>
          {props.toolbar}
        </Flex>
        <Box overflowX="auto" opacity={paged.loading ? 0.6 : 1}>
          <Table.Root size="sm" interactive={!!viewer}>
            <Table.Header>
              <Table.Row>
                {columns.map((c) => (
                  <Table.ColumnHeader key={c.label} textAlign={c.align}>
                    {c.label}
                  </Table.ColumnHeader>
                ))}
                <Table.ColumnHeader />
              </Table.Row>
            </Table.Header>
            <Table.Body>
              {paged.items.length === 0 && (
                <Table.Row>
                  <Table.Cell colSpan={columns.length + 1} color="fg.muted" textAlign="center" py="6">
                    {NO_RESULTS_TEXT}
                  </Table.Cell>
                </Table.Row>
              )}
              {paged.items.map((item) => (
                <Table.Row key={item.id} cursor={viewer ? "pointer" : undefined} onClick={viewer ? () => setViewing(item) : undefined}>
                  {columns.map((c) => (
                    <Table.Cell key={c.label} textAlign={c.align}>
                      {c.render(item)}
                    </Table.Cell>
                  ))}
                  <Table.Cell onClick={(e) => e.stopPropagation()}>
                    <Flex gap="1" justify="flex-end" align="center">
                      {item._pending && <PendingBadge />}
                      {viewer && (
                        <IconButton aria-label={actionName("Ver", item)} title="Ver" size="xs" variant="ghost" onClick={() => setViewing(item)}>
                          <Eye />
                        </IconButton>
                      )}
                      <IconButton aria-label={actionName("Editar", item)} title="Editar" size="xs" variant="ghost" onClick={() => open(item)}>
                        <Pencil />
                      </IconButton>
                      <IconButton aria-label={actionName("Apagar", item)} title="Apagar" size="xs" variant="ghost" colorPalette="red" onClick={() => setDeleting(item)}>
                        <Trash2 />
                      </IconButton>
                    </Flex>
                  </Table.Cell>
                </Table.Row>
              ))}
            </Table.Body>
          </Table.Root>
        </Box>
        <Pager page={paged.page} pageSize={paged.data?.pageSize ?? PAGE_SIZE} total={paged.data?.total ?? 0} onChange={paged.setPage} />
      </Card>
    );
  }

  return (
    <Box>
      <PageHeader
        icon={props.icon}
        title={props.title}
        description={props.description}
        actions={
          <>
            {props.headerActions?.(paged.reload)}
            {addButton}
          </>
        }
      />
      {props.intro?.(paged.reload, introTotal(total, paged.search, props.filters))}
      {!noCopy && <OfflineNotice error={paged.error} />}
      {listArea}

      {editor
        ? subject && editor({ item: subject.item, onClose: close, onSaved: () => (close(), paged.reload()) })
        : (
          <CatalogForm
            open={subject !== null}
            title={subject?.item ? texts.editTitle : texts.newTitle}
            fields={fields}
            values={values}
            onChange={setValues}
            error={formError}
            busy={busy}
            onSubmit={() => void save()}
            onClose={close}
          />
        )}
      {viewing &&
        viewer?.({
          item: viewing,
          onClose: () => setViewing(null),
          onEdit: () => {
            const item = viewing;
            setViewing(null);
            open(item);
          },
        })}
      <ConfirmDialog
        open={deleting !== null}
        danger
        title={texts.deleteTitle}
        description={props.deleteNote ?? DEFAULT_DELETE_NOTE}
        confirmLabel="Apagar"
        onConfirm={remove}
        onClose={() => setDeleting(null)}
      />
    </Box>
  );
}
