// Saving a product: the record first, then, online, its picture and its digital file, one after
// another, so that every upload targets a product the service already has.
import type { Product } from "../../domain/product";

export interface ProductSaveDeps {
  create: (body: Record<string, unknown>) => Promise<{ item: Product }>;
  update: (id: string, body: Record<string, unknown>, updatedAt?: string | null) => Promise<{ item: Product }>;
  uploadImage: (id: string, file: Blob) => Promise<unknown>;
  removeImage: (id: string) => Promise<unknown>;
  fileUploadUrl: (id: string, file: File) => Promise<{ uploadUrl: string; path: string; contentType?: string }>;
  upload: (url: string, file: Blob, onProgress: (fraction: number) => void, contentType: string) => Promise<void>;
  completeFile: (id: string, path: string, name: string) => Promise<unknown>;
  online: () => boolean;
}

export interface ProductSaveState {
  body: Record<string, unknown>;
  saved: Product | null;
  image: File | null;
  removeImage: boolean;
  file: File | null;
}

export interface ProductSaveHooks {
  /** The answer's record: a later attempt updates it, never creating a second product. */
  onSaved: (item: Product) => void;
  onImageSent: () => void;
  onFileSent: () => void;
  onProgress: (fraction: number) => void;
}

export type ProductSaveOutcome = "saved" | "saved-offline-without-files";

export async function saveProduct(deps: ProductSaveDeps, state: ProductSaveState, hooks: ProductSaveHooks): Promise<ProductSaveOutcome> {
  const { saved } = state;
  const answer = saved ? await deps.update(saved.id, state.body, saved.updatedAt ?? null) : await deps.create(state.body);
  const item = answer?.item ?? saved;
  if (!item) throw new Error("Não foi possível guardar o produto.");
  hooks.onSaved(item);
  const hadImage = !!(saved?.image ?? item.image);
  const digital = state.body.type === "digital";
  const needsUploads = !!state.image || (digital && !!state.file) || (state.removeImage && hadImage);
  if (!needsUploads) return "saved";
  if (!deps.online()) return "saved-offline-without-files";
  if (state.removeImage && !state.image && hadImage) await deps.removeImage(item.id);
  if (state.image) {
    await deps.uploadImage(item.id, state.image);
    hooks.onImageSent();
  }
  if (digital && state.file) {
    hooks.onProgress(0);
    const target = await deps.fileUploadUrl(item.id, state.file);
    await deps.upload(target.uploadUrl, state.file, hooks.onProgress, target.contentType || state.file.type);
    await deps.completeFile(item.id, target.path, state.file.name);
    hooks.onFileSent();
  }
  return "saved";
}
