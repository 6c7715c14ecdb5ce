// The counter module, loaded with the page: what the counter reads of this computer's offline
// store. The offline store is not here yet, so there is no offline catalogue and no sale waiting;
// its module fills these two functions with the cached product data set and the queued sales.
import type { Product } from "../../catalogue/products/products";

export interface OfflineSale {
  id: string;
  body: Record<string, unknown>;
  soldAt: string;
  total: number;
  error?: string;
}

export async function loadCatalog(): Promise<Product[]> {
  return [];
}

export async function loadSales(): Promise<OfflineSale[]> {
  return [];
}
