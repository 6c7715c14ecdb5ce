// The pieces of the product editor's form: its sections, the picture, the category with one made on
// the way, and the digital file with its upload progress.
import { Box, Button, Field, Flex, Heading, Image, Input, Link, Progress, Stack, Text } from "@chakra-ui/react";
import { ImagePlus, Paperclip, Trash2, Upload } from "lucide-react";
import { useRef, type ReactNode } from "react";
import { FieldLabel } from "../../shell/widgets/FieldLabel";
import { NEEDS_INTERNET } from "../../shell/widgets/hooks";
import { SelectField } from "../../shell/widgets/SelectField";
import type { ProductForm } from "./productForm";
import { DIGITAL_TYPES, formatFileSize, PRODUCT_IMAGE_TYPES } from "./products";
import type { ProductEditorState, useNewCategory } from "./useProductEditor";

export function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <Box>
      <Heading size="sm" mb="3">
        {title}
      </Heading>
      {children}
    </Box>
  );
}

export function Labelled({ label, required, help, span, children }: { label: string; required?: boolean; help?: string; span?: boolean; children: ReactNode }) {
  return (
    <Field.Root gridColumn={span ? { md: "span 2" } : undefined}>
      <FieldLabel required={required}>{label}</FieldLabel>
      {children}
      {help && <Field.HelperText>{help}</Field.HelperText>}
    </Field.Root>
  );
}

export function ProductImageSection({ editor }: { editor: ProductEditorState }) {
  const { online, shownImage, chooseImage, removeImage } = editor;
  const imageInput = useRef<HTMLInputElement>(null);
  return (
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
              <Button size="sm" variant="ghost" colorPalette="red" onClick={removeImage}>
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
  );
}

export function CategoryField({ form, set, category }: { form: ProductForm; set: (patch: Partial<ProductForm>) => void; category: ReturnType<typeof useNewCategory> & { allowed: boolean } }) {
  return (
    <Labelled label="Categoria" span help={category.options.length === 0 ? "Crie categorias em Categorias, ou aqui com «Nova»." : undefined}>
      <Flex gap="2" w="100%">
        <Box flex="1">
          <SelectField aria-label="Categoria" value={form.categoryId} options={category.options} placeholder="Sem categoria" clearable onChange={(v) => set({ categoryId: v })} />
        </Box>
        <Button size="sm" variant="outline" disabled={!category.allowed} onClick={() => category.setName(category.name === null ? "" : null)}>
          {category.name === null ? "Nova" : "Cancelar"}
        </Button>
      </Flex>
      {category.name !== null && (
        <Flex gap="2" w="100%" mt="2">
          <Input
            autoFocus
            value={category.name}
            maxLength={80}
            placeholder="Nome da nova categoria"
            onChange={(e) => category.setName(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                void category.create();
              }
            }}
          />
          <Button size="sm" colorPalette="brand" disabled={category.name.trim() === ""} loading={category.creating} onClick={() => void category.create()}>
            Criar
          </Button>
        </Flex>
      )}
    </Labelled>
  );
}

export function DigitalFileSection({ editor }: { editor: ProductEditorState }) {
  const { online, form, set, file, savedFile, shownFile, progress, chooseFile } = editor;
  const fileInput = useRef<HTMLInputElement>(null);
  return (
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
  );
}
