// The product editor's state: the form, the picture and the digital file chosen, the save that
// sends the product and then its files, and a category made on the way. The product saved once stays
// the editor's, so a retry updates it.
import { useEffect, useMemo, useRef, useState } from "react";
import { categoriesApi, productsApi, uploadWithProgress } from "../../core/api";
import { useOnline } from "../../core/useOnline";
import type { Product } from "../../domain/product";
import { useAccess } from "../../shell/access/useAccess";
import { NEEDS_INTERNET } from "../../shell/widgets/hooks";
import { toaster } from "../../shell/widgets/toaster";
import { useCategories } from "../categories/useCategories";
import { errorMessage } from "../framework/catalogTexts";
import { productBody, productFormProblem, productToForm, type ProductForm } from "./productForm";
import { digitalFileProblem, imageFileProblem } from "./products";
import { saveProduct, type ProductSaveDeps } from "./productSave";
import { formRequest } from "../../core/api/contract";

/** What the save does with the picture: keep the stored one (or none), send a chosen one, remove the stored one. */
export type ImageChoice = { kind: "kept" } | { kind: "chosen"; file: File } | { kind: "removed" };

const KEPT: ImageChoice = { kind: "kept" };

const deps = (online: () => boolean): ProductSaveDeps => ({
  create: (body) => productsApi.create(formRequest<"/products", "post">(body)) as unknown as Promise<{ item: Product }>,
  update: (id, body, at) => productsApi.update(id, formRequest<"/products/{id}", "put">(body), at) as unknown as Promise<{ item: Product }>,
  uploadImage: productsApi.uploadImage,
  removeImage: productsApi.removeImage,
  fileUploadUrl: productsApi.fileUploadUrl,
  upload: uploadWithProgress,
  completeFile: productsApi.completeFile,
  online,
});

export function useProductEditor(item: Product | null, onSaved: () => void) {
  const online = useOnline();
  const onlineRef = useRef(online);
  onlineRef.current = online;
  const access = useAccess();
  const [form, setForm] = useState<ProductForm>(() => productToForm(item));
  const [saved, setSaved] = useState<Product | null>(item);
  const [image, setImage] = useState<ImageChoice>(KEPT);
  const [file, setFile] = useState<File | null>(null);
  const [progress, setProgress] = useState<number | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const chosenImage = image.kind === "chosen" ? image.file : null;
  const preview = useMemo(() => (chosenImage ? URL.createObjectURL(chosenImage) : null), [chosenImage]);
  useEffect(() => () => void (preview && URL.revokeObjectURL(preview)), [preview]);

  const set = (patch: Partial<ProductForm>) => setForm((f) => ({ ...f, ...patch }));
  const shownImage = preview ?? (image.kind !== "removed" ? saved?.image?.url : undefined);
  const savedFile = saved?.file ?? null;
  const shownFile = file ? { name: file.name, size: file.size } : savedFile;

  const chooseImage = (picked: File | undefined) => {
    if (!picked) return;
    const problem = imageFileProblem(picked);
    if (problem) return setError(problem);
    setError(null);
    setImage({ kind: "chosen", file: picked });
  };
  const removeImage = () => setImage({ kind: "removed" });
  const chooseFile = (picked: File | undefined) => {
    if (!picked) return;
    const problem = digitalFileProblem(picked);
    if (problem) return setError(problem);
    setError(null);
    setFile(picked);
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
        { body: productBody(form, saved, access.can("seeCost")), saved, image: chosenImage, removeImage: image.kind === "removed", file },
        { onSaved: setSaved, onImageSent: () => setImage(KEPT), onFileSent: () => setFile(null), onProgress: setProgress },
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

  return { online, access, form, set, saved, file, savedFile, shownFile, shownImage, progress, busy, error, chooseImage, removeImage, chooseFile, submit };
}

export type ProductEditorState = ReturnType<typeof useProductEditor>;

/** A category made from the editor: the name being typed (null while closed) and its creation. */
export function useNewCategory(onCreated: (id: string) => void) {
  const categories = useCategories();
  const [name, setName] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);

  const create = async () => {
    const typed = (name ?? "").trim();
    if (!typed || creating) return;
    setCreating(true);
    try {
      const answer = (await categoriesApi.create({ name: typed, description: "" })) as { item?: { id?: string; name?: string } };
      categories.reload();
      if (answer.item?.id) onCreated(answer.item.id);
      setName(null);
      toaster.create({ type: "success", title: "Categoria " + typed + " criada" });
    } catch (e) {
      toaster.create({ type: "error", title: errorMessage(e) || "Não foi possível criar a categoria." });
    } finally {
      setCreating(false);
    }
  };

  return { options: categories.items.map((c) => ({ value: c.id, label: c.name })), name, setName, creating, create };
}
