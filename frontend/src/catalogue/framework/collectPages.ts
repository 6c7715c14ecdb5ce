// Every page of a list, for a printed report: pages of 100, at most 20 of them.
import type { PagedList } from "../../core/api";

export const REPORT_PAGE_SIZE = 100;
export const REPORT_MAX_PAGES = 20;

export async function collectPages<T>(list: (page: number, pageSize: number) => Promise<PagedList<T>>): Promise<{ items: T[]; truncated: boolean }> {
  const items: T[] = [];
  for (let page = 1; page <= REPORT_MAX_PAGES; page++) {
    const answer = await list(page, REPORT_PAGE_SIZE);
    items.push(...(answer.items ?? []));
    if (page >= (answer.pages ?? 0)) return { items, truncated: false };
  }
  return { items, truncated: true };
}
