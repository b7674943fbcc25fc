// The file list: toolbar, the table of the current page, the pager and the batch buttons. It
// holds the list's filters and page; the parts draw them.
import { Suspense, useCallback, useDeferredValue, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { useStore } from "zustand";

import { toast } from "../../lib/toast";
import { logger, runDeps, runUsesSizeTarget, useSettingsStore } from "./backend";
import { BatchBar } from "./BatchBar";
import { type FileRow, fileListStore, type RowStatus } from "./fileListStore";
import { filterRows, type FolderCount, folderCounts, pageOf } from "./listFilters";
import { type ColumnKey, DEFAULT_COLUMNS } from "./processColumns";
import { CompareModal } from "./ListWarmUp";
import { ProcessPager } from "./ProcessPager";
import { ProcessTable } from "./ProcessTable";
import { ALL_FOLDERS, ProcessToolbar } from "./ProcessToolbar";
import { flushRowEvents } from "./rowEvents";
import { runBatch, type RunDeps, runStore, stopBatch } from "./runBatch";

export { ListWarmUp } from "./ListWarmUp";


const sameRows = (a: readonly FileRow[], b: readonly FileRow[]) =>
  a.length === b.length && a.every((row, i) => row === b[i]);
// Events change rows' state, never which files are listed: what depends on the paths alone is
// worked out again only when rows come or go.
const samePaths = (a: readonly FileRow[], b: readonly FileRow[]) =>
  a.length === b.length && a.every((row, i) => row.preview === b[i].preview);
const sameFolders = (a: readonly FolderCount[], b: readonly FolderCount[]) =>
  a.length === b.length && a.every((f, i) => f.dir === b[i].dir && f.count === b[i].count);

/** The value of the previous render while `same` finds the new one equal. Events arrive for
 * the whole list several times a second; the table and the toolbar render again only when what
 * they show has changed, not for each row that changed on another page. */
function useStable<T>(value: T, same: (a: T, b: T) => boolean): T {
  const [kept, setKept] = useState(value);
  const changed = kept !== value && !same(kept, value);
  if (changed) setKept(value);
  return changed ? value : kept;
}

export function ProcessList({ onOpenPlans }: { onOpenPlans(): void }) {
  const { t } = useTranslation();
  // The rows reach the table as a deferred render, which React does in slices with the page
  // answering input in between: thousands of rows listed, or a burst of their events, never
  // hold it for long; a page change or a sort comes first.
  const files = useDeferredValue(useStore(fileListStore, (s) => s.files));
  const directories = useDeferredValue(useStore(fileListStore, (s) => s.directories));
  const processing = useStore(fileListStore, (s) => s.processing);
  const running = useStore(runStore, (s) => s.running);
  const config = useSettingsStore((s) => s.config);

  const [search, setSearch] = useState("");
  const [statuses, setStatuses] = useState<RowStatus[]>([]);
  const [columns, setColumns] = useState<ColumnKey[]>(DEFAULT_COLUMNS);
  const [page, setPage] = useState(1);
  const [pageSize, setPageSize] = useState(15);
  const [compareRow, setCompareRow] = useState<FileRow | null>(null);

  const dirFilter = config?.home_dir_filter ?? null;
  const targetEnabled = runUsesSizeTarget(config);
  const listed = useStable(files, samePaths);
  const folders = useStable(
    useMemo(() => folderCounts(listed, directories), [listed, directories]),
    sameFolders,
  );
  const shown = useMemo(
    () => filterRows(files, { dirFilter, search, statuses }),
    [files, dirFilter, search, statuses],
  );
  // A page beyond the last (after the filters narrowed) shows the last page.
  const current = pageOf(shown, page, pageSize);
  const pageRows = useStable(current.rows, sameRows);

  const onCompare = useCallback((row: FileRow) => setCompareRow(row), []);
  const closeCompare = useCallback(() => setCompareRow(null), []);

  const showError = useCallback<RunDeps["showError"]>((key) => toast.error(t(key)), [t]);
  const optimise = useCallback(() => void runBatch(runDeps(showError)), [showError]);
  const stop = useCallback(
    () => void stopBatch({ ...runDeps(showError), flushEvents: flushRowEvents }),
    [showError],
  );
  const reset = useCallback(() => {
    fileListStore.getState().clear();
    setPage(1);
  }, []);
  const chooseFolder = useCallback((key: string) => {
    setPage(1);
    useSettingsStore
      .getState()
      .update({ home_dir_filter: key === ALL_FOLDERS ? null : key })
      .catch((error: unknown) => logger.warn("home_dir_filter save failed:", error));
  }, []);
  const changeSearch = useCallback((text: string) => {
    setSearch(text);
    setPage(1);
  }, []);
  const changeStatuses = useCallback((next: RowStatus[]) => {
    setStatuses(next);
    setPage(1);
  }, []);
  const changePage = useCallback((next: number, size: number) => {
    setPage(next);
    setPageSize(size);
  }, []);

  const activeFolder = folders.find((f) => f.dir === dirFilter) ? dirFilter : null;

  return (
    <div className="process-list">
      <ProcessToolbar
        fileCount={files.length}
        directoryCount={directories.length}
        folders={folders}
        activeFolder={activeFolder}
        search={search}
        statuses={statuses}
        columns={columns}
        processing={processing}
        onChooseFolder={chooseFolder}
        onSearch={changeSearch}
        onStatuses={changeStatuses}
        onColumns={setColumns}
        onReset={reset}
        onStop={stop}
      />

      <ProcessTable
        rows={pageRows}
        columns={columns}
        processing={processing}
        targetEnabled={targetEnabled}
        onCompare={onCompare}
      />

      <div className="process-footer">
        <ProcessPager page={current.page} pageSize={pageSize} total={shown.length} onChange={changePage} />
        <BatchBar
          canRun={files.length > 0 && !(running && !processing)}
          processing={processing}
          onOptimise={optimise}
          onOpenPlans={onOpenPlans}
        />
      </div>
      <Suspense fallback={null}>
        <CompareModal file={compareRow} onClose={closeCompare} />
      </Suspense>
    </div>
  );
}
