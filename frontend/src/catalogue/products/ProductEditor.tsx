// The product editor: a large side panel with the picture, the basic data, the digital file, price
// and VAT, and the stock figures; the record is saved first, then its files are sent.
import { Alert, Box, Button, Field, Flex, Heading, Image, Input, Link, Progress, SimpleGrid, Stack, Text, Textarea } from "@chakra-ui/react";
import { ImagePlus, Paperclip, Trash2, Upload } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { categoriesApi, productsApi, uploadWithProgress } from "../../core/api";
import { useOnline } from "../../core/useOnline";
import { useAccess } from "../../shell/access/useAccess";
import { EXEMPTION_OPTIONS } from "../../domain/constants";
import { FieldLabel } from "../../shell/widgets/FieldLabel";
import { NEEDS_INTERNET } from "../../shell/widgets/hooks";
import { MoneyField, QuantityField } from "../../shell/widgets/NumberField";
import { DrawerBody, DrawerContent, DrawerFooter, DrawerHeader, DrawerRoot, DrawerTitle, FooterButtons } from "../../shell/widgets/overlays";
import { SelectField } from "../../shell/widgets/SelectField";
import { toaster } from "../../shell/widgets/toaster";
import { useCategories } from "../categories/useCategories";
import { errorMessage } from "../framework/catalogTexts";
import { productBody, productFormProblem, productToForm, type ProductForm } from "./productForm";
import { PRODUCT_TYPES, type Product } from "../../domain/product";
import { DIGITAL_TYPES, digitalFileProblem, formatFileSize, imageFileProblem, PRODUCT_IMAGE_TYPES, PRODUCT_VAT_OPTIONS } from "./products";
import { saveProduct, type ProductSaveDeps } from "./productSave";

const MAX_PRICE = 1_000_000_000_000;
const MAX_QTY = 999_999_999;

const deps = (online: () => boolean): ProductSaveDeps => ({
  create: (body) => productsApi.create(body) as unknown as Promise<{ item: Product }>,
  update: (id, body, at) => productsApi.update(id, body, at) as unknown as Promise<{ item: Product }>,
  uploadImage: productsApi.uploadImage,
  removeImage: productsApi.removeImage,
  fileUploadUrl: productsApi.fileUploadUrl,
  upload: uploadWithProgress,
  completeFile: productsApi.completeFile,
  online,
});

const num = (text: string) => (text.trim() === "" ? null : Number(text));
const str = (n: number | null) => (n === null ? "" : String(n));

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <Box>
      <Heading size="sm" mb="3">
        {title}
      </Heading>
      {children}
    </Box>
  );
}

function Labelled({ label, required, help, span, children }: { label: string; required?: boolean; help?: string; span?: boolean; children: ReactNode }) {
  return (
    <Field.Root gridColumn={span ? { md: "span 2" } : undefined}>
      <FieldLabel required={required}>{label}</FieldLabel>
      {children}
      {help && <Field.HelperText>{help}</Field.HelperText>}
    </Field.Root>
  );
}

export interface ProductEditorProps {
  item: Product | null;
  onClose: () => void;
  onSaved: () => void;
}

export function ProductEditor({ item, onClose, onSaved }: ProductEditorProps) {
  const online = useOnline();
  const onlineRef = useRef(online);
  onlineRef.current = online;
  const access = useAccess();
  const categories = useCategories();
  const [form, setForm] = useState<ProductForm>(() => productToForm(item));
  const [saved, setSaved] = useState<Product | null>(item);
  const [image, setImage] = useState<File | null>(null);
  const [removeImage, setRemoveImage] = useState(false);
  const [file, setFile] = useState<File | null>(null);
  const [progress, setProgress] = useState<number | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [newCategory, setNewCategory] = useState<string | null>(null);
  const [creatingCategory, setCreatingCategory] = useState(false);
  const imageInput = useRef<HTMLInputElement>(null);
  const fileInput = useRef<HTMLInputElement>(null);

  const preview = useMemo(() => (image ? URL.createObjectURL(image) : null), [image]);
  useEffect(() => () => void (preview && URL.revokeObjectURL(preview)), [preview]);

  const set = (patch: Partial<ProductForm>) => setForm((f) => ({ ...f, ...patch }));
  const shownImage = preview ?? (!removeImage ? saved?.image?.url : undefined);
  const savedFile = saved?.file ?? null;
  const categoryOptions = categories.items.map((c) => ({ value: c.id, label: c.name }));

  const chooseImage = (picked: File | undefined) => {
    if (!picked) return;
    const problem = imageFileProblem(picked);
    if (problem) return setError(problem);
    setError(null);
    setRemoveImage(false);
    setImage(picked);
  };
  const chooseFile = (picked: File | undefined) => {
    if (!picked) return;
    const problem = digitalFileProblem(picked);
    if (problem) return setError(problem);
    setError(null);
    setFile(picked);
  };

  const createCategory = async () => {
    const name = (newCategory ?? "").trim();
    if (!name || creatingCategory) return;
    setCreatingCategory(true);
    try {
      const answer = (await categoriesApi.create({ name, description: "" })) as { item?: { id?: string; name?: string } };
      categories.reload();
      if (answer.item?.id) set({ categoryId: answer.item.id });
      setNewCategory(null);
      toaster.create({ type: "success", title: "Categoria " + name + " criada" });
    } catch (e) {
      toaster.create({ type: "error", title: errorMessage(e) || "Não foi possível criar a categoria." });
    } finally {
      setCreatingCategory(false);
    }
  };

  const submit = async () => {
    if (busy) return;
    const problem = productFormProblem(form, { hasFile: !!file || !!savedFile, online });
    if (problem) return setError(problem);
    setBusy(true);
    setError(null);
    try {
      const outcome = await saveProduct(
        deps(() => onlineRef.current),
        { body: productBody(form, saved, access.can("seeCost")), saved, image, removeImage, file },
        { onSaved: setSaved, onImageSent: () => setImage(null), onFileSent: () => setFile(null), onProgress: setProgress },
      );
      if (outcome === "saved-offline-without-files")
        toaster.create({ type: "warning", title: NEEDS_INTERNET, description: "O produto ficou guardado. A imagem e o ficheiro precisam de internet." });
      toaster.create({ type: "success", title: item ? "Produto actualizado" : "Produto criado" });
      onSaved();
    } catch (e) {
      setError(errorMessage(e) || "Não foi possível guardar o produto.");
    } finally {
      setBusy(false);
      setProgress(null);
    }
  };

  const shownFile = file ? { name: file.name, size: file.size } : savedFile;

  return (
    <DrawerRoot open size="lg" closeOnEscape={!busy} closeOnInteractOutside={!busy} onOpenChange={(e) => !e.open && !busy && onClose()}>
      <DrawerContent>
        <DrawerHeader>
          <DrawerTitle>{item ? "Editar produto" : "Criar Novo Produto"}</DrawerTitle>
        </DrawerHeader>
        <DrawerBody>
          <form id="product-form" onSubmit={(e) => (e.preventDefault(), void submit())}>
            <Stack gap="6">
              <Section title="Imagem do Produto">
                <Flex gap="4" align="center">
                  <Flex w="6rem" h="6rem" flexShrink={0} align="center" justify="center" borderRadius="l2" overflow="hidden" borderWidth={shownImage ? "1px" : "2px"} borderStyle={shownImage ? "solid" : "dashed"} color="fg.muted">
                    {shownImage ? <Image src={shownImage} alt="" w="100%" h="100%" objectFit="cover" /> : <ImagePlus />}
                  </Flex>
                  <Stack gap="2">
                    <Flex gap="2">
                      <Button size="sm" variant="outline" disabled={!online} title={online ? undefined : NEEDS_INTERNET} onClick={() => imageInput.current?.click()}>
                        <Upload /> Carregar
                      </Button>
                      {shownImage && (
                        <Button size="sm" variant="ghost" colorPalette="red" onClick={() => (setImage(null), setRemoveImage(true))}>
                          <Trash2 /> Remover
                        </Button>
                      )}
                    </Flex>
                    <Text fontSize="xs" color="fg.muted">
                      JPEG, PNG, WebP (máx. 5 MB)
                    </Text>
                    <input
                      ref={imageInput}
                      type="file"
                      hidden
                      aria-label="Imagem do produto"
                      accept={PRODUCT_IMAGE_TYPES.join(",")}
                      onChange={(e) => (chooseImage(e.target.files?.[0]), (e.target.value = ""))}
                    />
                  </Stack>
                </Flex>
              </Section>

              <Section title="Informações Básicas">
                <SimpleGrid columns={{ base: 1, md: 2 }} gap="4">
                  <Labelled label="Nome do Produto" required span>
                    <Input value={form.name} maxLength={200} required autoComplete="off" placeholder="Ex.: Consultoria, Saco de arroz 25 kg" onChange={(e) => set({ name: e.target.value })} />
                  </Labelled>
                  <Labelled label="Tipo de Produto" required>
                    <SelectField aria-label="Tipo de Produto" value={form.type} options={PRODUCT_TYPES} onChange={(v) => set({ type: v || "fisico" })} />
                  </Labelled>
                  <Labelled label="SKU (Código)">
                    <Input value={form.code} maxLength={40} fontFamily="mono" autoComplete="off" placeholder="Ex.: SKU-001" onChange={(e) => set({ code: e.target.value })} />
                  </Labelled>
                  <Labelled label="Código de barras" help="O que o leitor lê no balcão (EAN).">
                    <Input value={form.barcode} maxLength={32} fontFamily="mono" inputMode="numeric" autoComplete="off" placeholder="Ex.: 5601234567890" onChange={(e) => set({ barcode: e.target.value })} />
                  </Labelled>
                  <Labelled label="Unidade">
                    <Input value={form.unit} maxLength={20} autoComplete="off" placeholder="Ex.: un, kg, m, cx" onChange={(e) => set({ unit: e.target.value })} />
                  </Labelled>
                  <Labelled label="Categoria" span help={categoryOptions.length === 0 ? "Crie categorias em Categorias, ou aqui com «Nova»." : undefined}>
                    <Flex gap="2" w="100%">
                      <Box flex="1">
                        <SelectField aria-label="Categoria" value={form.categoryId} options={categoryOptions} placeholder="Sem categoria" clearable onChange={(v) => set({ categoryId: v })} />
                      </Box>
                      <Button size="sm" variant="outline" disabled={!access.can("catalog")} onClick={() => setNewCategory(newCategory === null ? "" : null)}>
                        {newCategory === null ? "Nova" : "Cancelar"}
                      </Button>
                    </Flex>
                    {newCategory !== null && (
                      <Flex gap="2" w="100%" mt="2">
                        <Input
                          autoFocus
                          value={newCategory}
                          maxLength={80}
                          placeholder="Nome da nova categoria"
                          onChange={(e) => setNewCategory(e.target.value)}
                          onKeyDown={(e) => {
                            if (e.key === "Enter") {
                              e.preventDefault();
                              void createCategory();
                            }
                          }}
                        />
                        <Button size="sm" colorPalette="brand" disabled={newCategory.trim() === ""} loading={creatingCategory} onClick={() => void createCategory()}>
                          Criar
                        </Button>
                      </Flex>
                    )}
                  </Labelled>
                  <Labelled label="Descrição" span>
                    <Textarea rows={3} value={form.description} maxLength={2000} placeholder="O que é, para que serve, detalhes que ajudam o cliente." onChange={(e) => set({ description: e.target.value })} />
                  </Labelled>
                </SimpleGrid>
              </Section>

              {form.type === "digital" && (
                <Section title="Produto Digital">
                  <Stack gap="4">
                    <Labelled label="Tipo de Produto Digital" required help="Upload de arquivo único (música, vídeo, documento, etc.)">
                      <SelectField aria-label="Tipo de Produto Digital" value={form.digitalType} options={DIGITAL_TYPES} onChange={(v) => set({ digitalType: v || "download" })} />
                    </Labelled>
                    <Labelled label="Arquivo Digital" required help="Arquivo que será vendido (PDF, MP3, MP4, ZIP, etc.). Máximo: 500 MB">
                      <Flex gap="3" align="center" wrap="wrap">
                        <Button size="sm" variant="outline" disabled={!online} title={online ? undefined : NEEDS_INTERNET} onClick={() => fileInput.current?.click()}>
                          <Paperclip /> Selecionar Arquivo
                        </Button>
                        {shownFile && (
                          <Text fontSize="sm">
                            {shownFile.name} · {formatFileSize(shownFile.size)}
                          </Text>
                        )}
                        {!file && savedFile?.url && !savedFile.mock && (
                          <Link href={savedFile.url} target="_blank" fontSize="sm" colorPalette="brand">
                            Descarregar
                          </Link>
                        )}
                        <input ref={fileInput} type="file" hidden aria-label="Arquivo digital" onChange={(e) => (chooseFile(e.target.files?.[0]), (e.target.value = ""))} />
                      </Flex>
                      {progress !== null && (
                        <Box w="100%" mt="2">
                          <Flex justify="space-between" fontSize="sm" mb="1">
                            <Text>A enviar o arquivo…</Text>
                            <Text className="num">{Math.round(progress * 100)}%</Text>
                          </Flex>
                          <Progress.Root value={Math.round(progress * 100)} max={100} size="sm" colorPalette="brand">
                            <Progress.Track>
                              <Progress.Range />
                            </Progress.Track>
                          </Progress.Root>
                        </Box>
                      )}
                    </Labelled>
                  </Stack>
                </Section>
              )}

              <Section title="Preço e Imposto">
                <SimpleGrid columns={{ base: 1, md: 2 }} gap="4">
                  <Labelled label="Preço (Kz)" required>
                    <MoneyField aria-label="Preço (Kz)" value={num(form.price)} max={MAX_PRICE} onChange={(v) => set({ price: str(v) })} />
                  </Labelled>
                  <Labelled label="IVA (%)" required>
                    <SelectField aria-label="IVA (%)" value={form.iva} options={PRODUCT_VAT_OPTIONS} onChange={(v) => set({ iva: v || "14" })} />
                  </Labelled>
                  {access.can("seeCost") && (
                    <Labelled label="Custo sem IVA (Kz)" help="Custo médio: as compras recebidas actualizam-no. Só quem pode ver custos o vê.">
                      <MoneyField aria-label="Custo sem IVA (Kz)" value={num(form.cost)} max={MAX_PRICE} onChange={(v) => set({ cost: str(v) })} />
                    </Labelled>
                  )}
                  {form.iva === "0" && (
                    <Labelled label="Motivo de isenção" required help="Obrigatório com IVA 0%. Confirme o código com o seu contabilista.">
                      <SelectField aria-label="Motivo de isenção" searchable value={form.scheme} options={EXEMPTION_OPTIONS} placeholder="Procure o código (ex.: M00)" onChange={(v) => set({ scheme: v })} />
                    </Labelled>
                  )}
                </SimpleGrid>
              </Section>

              {form.type === "fisico" && (
                <Section title="Inventário">
                  <SimpleGrid columns={{ base: 1, md: 2 }} gap="4">
                    {saved ? (
                      <Labelled label="Stock" help="Muda com as vendas, as compras e os acertos na página Stock.">
                        <Input readOnly value={String(saved.stock ?? 0).replace(".", ",")} />
                      </Labelled>
                    ) : (
                      <Labelled label="Stock inicial" help="Entra no armazém da loja onde está.">
                        <QuantityField aria-label="Stock inicial" placeholder="0" value={num(form.stock)} max={MAX_QTY} onChange={(v) => set({ stock: str(v) })} />
                      </Labelled>
                    )}
                    <Labelled label="Alerta de Stock" help="Avisa quando o stock chega a este valor.">
                      <QuantityField aria-label="Alerta de Stock" placeholder="Ex.: 10" value={num(form.stockAlert)} max={MAX_QTY} onChange={(v) => set({ stockAlert: str(v) })} />
                    </Labelled>
                  </SimpleGrid>
                </Section>
              )}

              {error && (
                <Alert.Root status="error" role="alert">
                  <Alert.Indicator />
                  <Alert.Title>{error}</Alert.Title>
                </Alert.Root>
              )}
            </Stack>
          </form>
        </DrawerBody>
        <DrawerFooter>
          <FooterButtons busy={busy} onCancel={onClose} form="product-form">
            {saved ? "Guardar" : "Criar produto"}
          </FooterButtons>
        </DrawerFooter>
      </DrawerContent>
    </DrawerRoot>
  );
}
