// How much of each product the store's warehouse holds, asked once per product until the network
// comes back; the counter and the document editor keep physical quantities within it.

export interface StoreStockSource {
  /** The store's warehouse and whether selling without stock is on. */
  warehouses: () => Promise<{ current: string; settings: { allowNegative?: boolean } }>;
  productLevels: (id: string) => Promise<{ levels: { warehouseId: string; qty: number }[] }>;
  online: () => boolean;
  /** Offline: the warehouse's stock from this computer's copy, queued rows laid over it. */
  offlineLevels?: (warehouseId: string, productIds: readonly string[]) => Promise<ReadonlyMap<string, number>>;
}

export interface StoreStockState {
  limit: boolean;
  avail: ReadonlyMap<string, number>;
}

export class StoreStockLoader {
  private warehouse = "";
  private asked = new Set<string>();
  private avail = new Map<string, number>();
  limit = false;

  constructor(
    private readonly source: StoreStockSource,
    private readonly changed: (state: StoreStockState) => void,
  ) {}

  async start(): Promise<void> {
    try {
      const answer = await this.source.warehouses();
      this.limit = !answer.settings?.allowNegative;
      this.warehouse = answer.current ?? "";
    } catch {
      this.limit = false;
      this.warehouse = "";
    }
    this.emit();
  }

  /** Asks for the ids not asked before; a failed id is forgotten so that a later call asks again. */
  ensure(ids: readonly string[]): Promise<void> {
    if (!this.limit) return Promise.resolve();
    const fresh = ids.filter((id) => !this.asked.has(id));
    for (const id of fresh) this.asked.add(id);
    if (fresh.length === 0) return Promise.resolve();
    if (!this.source.online()) {
      for (const id of fresh) this.asked.delete(id);
      return this.fromCopy(fresh);
    }
    return Promise.all(
      fresh.map(async (id) => {
        try {
          const { levels } = await this.source.productLevels(id);
          this.avail.set(id, levels.find((l) => l.warehouseId === this.warehouse)?.qty ?? 0);
          this.emit();
        } catch {
          this.asked.delete(id);
        }
      }),
    ).then(() => undefined);
  }

  private async fromCopy(ids: readonly string[]): Promise<void> {
    if (!this.source.offlineLevels || !this.warehouse) return;
    try {
      const levels = await this.source.offlineLevels(this.warehouse, ids);
      for (const id of ids) if (levels.has(id)) this.avail.set(id, levels.get(id) ?? 0);
      this.emit();
    } catch {
      // no copy: the quantities stay unknown
    }
  }

  /** Back online: every id is read afresh on its next ensure. */
  forget(): void {
    this.asked.clear();
  }

  private emit() {
    this.changed({ limit: this.limit, avail: new Map(this.avail) });
  }
}
