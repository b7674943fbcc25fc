// Which rows the table shows: folder filter, name search, status filter and the current page.
import type { FileRow, RowStatus } from "./fileListStore";

export interface FolderCount {
  dir: string;
  label: string;
  count: number;
}

/** The last non-empty segment of a folder, splitting at "/" and "\". */
export function folderLabel(dir: string): string {
  const parts = dir.split(/[\\/]/).filter(Boolean);
  return parts.at(-1) ?? dir;
}

const under = (row: FileRow, dir: string) =>
  row.preview.startsWith(`${dir}/`) || row.preview.startsWith(`${dir}\\`);

/** Folders that still hold rows, with their counts (a row counts for every folder above it). */
export function folderCounts(files: readonly FileRow[], directories: readonly string[]): FolderCount[] {
  return directories
    .map((dir) => ({ dir, label: folderLabel(dir), count: files.filter((row) => under(row, dir)).length }))
    .filter((entry) => entry.count > 0);
}

export interface ListFilters {
  dirFilter: string | null;
  search: string;
  statuses: readonly RowStatus[];
}

/** The filter in effect is the stored folder only when that folder holds rows. */
export function effectiveDirFilter(files: readonly FileRow[], dir: string | null): string | null {
  if (!dir) return null;
  return files.some((row) => under(row, dir)) ? dir : null;
}

/** The rows that pass the filters; with none in effect the list itself, so that a change of
 * some rows' state costs no pass over all of them. */
export function filterRows(files: readonly FileRow[], filters: ListFilters): readonly FileRow[] {
  if (filters.search === "" && filters.statuses.length === 0 && !filters.dirFilter) return files;
  const dir = effectiveDirFilter(files, filters.dirFilter);
  const needle = filters.search.toLowerCase();
  const statuses = new Set(filters.statuses);
  return files.filter(
    (row) =>
      (dir === null || under(row, dir)) &&
      (needle === "" || row.name.toLowerCase().includes(needle)) &&
      (statuses.size === 0 || statuses.has(row.status)),
  );
}

export const pageCount = (rows: number, pageSize: number) => Math.max(1, Math.ceil(rows / pageSize));

/** The current page limited to the last one, and the rows it holds. */
export function pageOf<T>(rows: readonly T[], page: number, pageSize: number): { page: number; rows: T[] } {
  const current = Math.min(Math.max(1, page), pageCount(rows.length, pageSize));
  return { page: current, rows: rows.slice((current - 1) * pageSize, current * pageSize) };
}
