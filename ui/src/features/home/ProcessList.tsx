// The file list: toolbar, the table of the current page, the pager and the batch buttons.
import { App, Button, type ButtonProps, Dropdown, Empty, Input, Pagination, Popconfirm, Select, Tag, Tooltip } from "antd";
import type { ColumnsType } from "antd/es/table";
import { Table } from "antd";
import {
  ChevronDown,
  Columns2,
  Eraser,
  Folder,
  FolderOpen,
  Images,
  Play,
  Search,
  SlidersHorizontal,
  Square,
  TrendingDown,
  TriangleAlert,
  X,
} from "lucide-react";
import { lazy, memo, Suspense, useCallback, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useStore } from "zustand";

import {
  formatBytes,
  logger,
  openOnboarding,
  openPath,
  removeFile,
  runDeps,
  runUsesSizeTarget,
  settingsStore,
  usePlatformLook,
  vipsStatusStore,
} from "./backend";
import { BusyIcon } from "./BusyIcon";
import { type FileRow, fileListStore, ratioText, type RowStatus } from "./fileListStore";
import { filterRows, type FolderCount, folderCounts, folderLabel, pageOf } from "./listFilters";
import { ListThumb } from "./ListThumb";
import { flushRowEvents } from "./rowEvents";
import { runBatch, runStore, stopBatch } from "./runBatch";
import { StatusCell } from "./StatusCell";
import { vipsOfferLook, type HintLook } from "../settings/engines/hintLook";

// The compare view (and its slider) is a chunk of its own, fetched once the list is there.
const CompareModal = lazy(() =>
  import("../compare/CompareModal").then((m) => ({ default: m.CompareModal })),
);

export const COLUMN_KEYS = ["id", "path", "ext", "size", "compressed", "ratio", "status", "actions"] as const;
export type ColumnKey = (typeof COLUMN_KEYS)[number];
const DEFAULT_COLUMNS: ColumnKey[] = ["path", "ext", "compressed", "ratio", "status", "actions"];
const STATUSES: RowStatus[] = ["pending", "processing", "done", "error"];
const PAGE_SIZES = [15, 30, 60];
const HEADER_FALLBACK = 39;
const ALL = "__all__";

const sameRows = (a: readonly FileRow[], b: readonly FileRow[]) =>
  a.length === b.length && a.every((row, i) => row === b[i]);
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

// The kit's loading state with a glyph that turns in steps (see BusyIcon).
const BUSY = { icon: <BusyIcon /> };
const VIPS_MISSING_TIP: Record<HintLook, string> = {
  mac: "home.vipsMissingTipMac",
  win: "home.vipsMissingTipWin",
  linux: "home.vipsMissingTipLinux",
};

function RatioCell({ row }: { row: FileRow }) {
  const { t } = useTranslation();
  const text = ratioText(row);
  if (!text) return null;
  if (text === "0.00%") {
    return (
      <Tooltip title={t("home.minimum")}>
        <Tag color="success" className="ratio-minimum">
          {t("home.minimumShort")}
        </Tag>
      </Tooltip>
    );
  }
  const shrank = (row.size ?? 0) > (row.compressed ?? 0);
  return (
    <span className={`ratio-text${shrank ? " ratio-text--saved" : " ratio-text--grew"}`}>
      {shrank && <TrendingDown size={14} className="ratio-icon" aria-hidden />}
      {text}
    </span>
  );
}

function CompressedCell({ row, targetEnabled }: { row: FileRow; targetEnabled: boolean }) {
  const { t } = useTranslation();
  const text = row.compressed ? formatBytes(row.compressed) : "";
  const missed = row.status === "done" && targetEnabled && row.targetReached === false;
  return (
    <span className="compressed-cell">
      {text}
      {missed && (
        <Tooltip title={t("home.targetNotReached")}>
          <TriangleAlert size={14} className="target-missed-icon" aria-label={t("home.targetNotReached")} />
        </Tooltip>
      )}
    </span>
  );
}

/** A row action's button with its tooltip, which closes when pressed and stays closed until the
 * pointer leaves: the compare dialog opens under a still pointer, and a tooltip still waiting
 * out its delay would otherwise open above it. */
function ActionButton({ title, onClick, ...button }: { title: string; onClick(): void } & Omit<ButtonProps, "onClick" | "title">) {
  const [tip, setTip] = useState(false);
  const pressed = useRef(false);
  return (
    <Tooltip title={title} open={tip} onOpenChange={(open) => setTip(open && !pressed.current)}>
      <Button
        type="text"
        size="small"
        aria-label={title}
        {...button}
        onMouseLeave={() => {
          pressed.current = false;
        }}
        onClick={() => {
          pressed.current = true;
          setTip(false);
          onClick();
        }}
      />
    </Tooltip>
  );
}

const RowActions = memo(function RowActions({ row, onCompare }: { row: FileRow; onCompare(row: FileRow): void }) {
  const { t } = useTranslation();
  const { message } = App.useApp();
  const canCompare = row.status === "done" && row.ext !== "PDF";
  const open = () =>
    openPath(row.targetPath || row.preview).catch((error: unknown) =>
      message.error(error instanceof Error ? error.message : String(error)),
    );
  const remove = () => {
    removeFile(row.id).catch((error: unknown) => logger.warn("remove_file failed:", error));
    fileListStore.getState().remove(row.id);
  };
  return (
    <span className="row-actions">
      {canCompare && (
        <ActionButton title={t("home.compare")} data-testid="btn-compare" icon={<Columns2 size={16} />} onClick={() => onCompare(row)} />
      )}
      <ActionButton title={t("home.openDir")} icon={<FolderOpen size={16} />} onClick={open} />
      <ActionButton title={t("home.remove")} data-testid="btn-remove" icon={<X size={16} />} onClick={remove} />
    </span>
  );
});

function useScrollHeight(active: boolean) {
  const card = useRef<HTMLDivElement>(null);
  const [height, setHeight] = useState(0);
  useLayoutEffect(() => {
    const el = card.current;
    if (!active || !el) return;
    let frame = 0;
    const measure = () => {
      const header = el.querySelector(".ant-table-thead") as HTMLElement | null;
      const headerHeight = header?.getBoundingClientRect().height || HEADER_FALLBACK;
      const value = Math.floor(el.clientHeight - headerHeight);
      if (value > 0) setHeight(value);
    };
    const schedule = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(measure);
    };
    measure();
    schedule();
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(schedule);
    observer?.observe(el);
    return () => {
      cancelAnimationFrame(frame);
      observer?.disconnect();
    };
  }, [active]);
  return { card, height };
}

export function ProcessList({ onOpenPlans }: { onOpenPlans(): void }) {
  const { t } = useTranslation();
  const { message } = App.useApp();
  const files = useStore(fileListStore, (s) => s.files);
  const directories = useStore(fileListStore, (s) => s.directories);
  const processing = useStore(fileListStore, (s) => s.processing);
  const running = useStore(runStore, (s) => s.running);
  const config = useStore(settingsStore, (s) => s.config);
  const vips = useStore(vipsStatusStore, (s) => s.status);
  const { isMac } = usePlatformLook();

  const [search, setSearch] = useState("");
  const [statuses, setStatuses] = useState<RowStatus[]>([]);
  const [columns, setColumns] = useState<ColumnKey[]>(DEFAULT_COLUMNS);
  const [page, setPage] = useState(1);
  const [pageSize, setPageSize] = useState(15);
  const [compareRow, setCompareRow] = useState<FileRow | null>(null);

  const dirFilter = config?.home_dir_filter ?? null;
  const targetEnabled = runUsesSizeTarget(config);
  const folders = useStable(
    useMemo(() => folderCounts(files, directories), [files, directories]),
    sameFolders,
  );
  const shown = useMemo(
    () => filterRows(files, { dirFilter, search, statuses }),
    [files, dirFilter, search, statuses],
  );
  // A page beyond the last (after the filters narrowed) shows the last page.
  const current = pageOf(shown, page, pageSize);
  const pageRows = useStable(current.rows, sameRows);

  const { card, height } = useScrollHeight(files.length > 0);
  const onCompare = useCallback((row: FileRow) => setCompareRow(row), []);

  const showError = useCallback(
    (what: { key: string } | { text: string }) => void message.error("key" in what ? t(what.key) : what.text),
    [message, t],
  );
  const optimise = () => void runBatch(runDeps(showError));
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
    settingsStore
      .getState()
      .update({ home_dir_filter: key === ALL ? null : key })
      .catch((error: unknown) => logger.warn("home_dir_filter save failed:", error));
  }, []);
  const rowClassName = useCallback(
    (row: FileRow) =>
      `process-row process-row--${row.status}${processing && row.status === "pending" ? " process-row--queued" : ""}`,
    [processing],
  );

  const tableColumns: ColumnsType<FileRow> = useMemo(() => {
    const all: Record<ColumnKey, ColumnsType<FileRow>[number]> = {
      id: { key: "id", dataIndex: "id", title: t("home.col.id"), ellipsis: true, sorter: (a, b) => a.id.localeCompare(b.id) },
      path: {
        key: "path",
        title: t("home.col.path"),
        sorter: (a, b) => a.name.localeCompare(b.name),
        render: (_, row) => (
          <span className="file-cell">
            <ListThumb path={row.preview} ext={row.ext} />
            <span className="file-cell-name" title={row.preview}>
              {row.name}
            </span>
          </span>
        ),
      },
      ext: {
        key: "ext",
        title: t("home.col.ext"),
        width: 90,
        align: "center",
        sorter: (a, b) => a.ext.localeCompare(b.ext),
        render: (_, row) => <Tag className="ext-tag">{row.ext}</Tag>,
      },
      size: {
        key: "size",
        title: t("home.col.size"),
        width: 110,
        align: "right",
        sorter: (a, b) => (a.size ?? 0) - (b.size ?? 0),
        render: (_, row) => (row.size ? formatBytes(row.size) : ""),
      },
      compressed: {
        key: "compressed",
        title: t("home.col.compressed"),
        width: 110,
        align: "right",
        sorter: (a, b) => (a.compressed ?? 0) - (b.compressed ?? 0),
        render: (_, row) => <CompressedCell row={row} targetEnabled={targetEnabled} />,
      },
      ratio: {
        key: "ratio",
        title: t("home.col.ratio"),
        width: 120,
        align: "right",
        ellipsis: true,
        sorter: (a, b) => ratioOf(a) - ratioOf(b),
        render: (_, row) => <RatioCell row={row} />,
      },
      status: {
        key: "status",
        title: t("home.col.status"),
        width: 148,
        ellipsis: true,
        sorter: (a, b) => a.status.localeCompare(b.status),
        render: (_, row) => (
          <StatusCell status={row.status} queued={processing} reason={row.reason} notice={row.notice} />
        ),
      },
      actions: {
        key: "actions",
        title: t("home.col.actions"),
        width: 112,
        align: "right",
        render: (_, row) => <RowActions row={row} onCompare={onCompare} />,
      },
    };
    return COLUMN_KEYS.filter((key) => columns.includes(key)).map((key) => all[key]);
  }, [t, columns, processing, targetEnabled, onCompare]);

  const activeFolder = folders.find((f) => f.dir === dirFilter) ? dirFilter : null;
  const fileCount = files.length;
  const toolbar = useMemo(() => {
    const folderMenu = {
      items: [
        { key: ALL, icon: <Images size={14} />, label: `${t("home.allImages")} (${fileCount})` },
        ...folders.map((f) => ({
          key: f.dir,
          icon: <Folder size={14} />,
          label: <span title={f.dir}>{`${f.label} (${f.count})`}</span>,
        })),
      ],
      selectable: true,
      selectedKeys: [activeFolder ?? ALL],
      onClick: ({ key }: { key: string }) => chooseFolder(key),
    };
    return (
      <div className="process-toolbar">
        <div className="process-toolbar-left">
          {directories.length > 0 && (
            <Dropdown menu={folderMenu} trigger={["click"]}>
              <Button className="folder-filter" title={activeFolder ?? undefined} icon={activeFolder ? <Folder size={15} /> : <Images size={15} />}>
                <span className="folder-filter-label">{activeFolder ? folderLabel(activeFolder) : t("home.allImages")}</span>
                <ChevronDown size={14} />
              </Button>
            </Dropdown>
          )}
          <Input
            className="process-search"
            allowClear
            prefix={<Search size={14} />}
            placeholder={t("home.searchPlaceholder")}
            aria-label={t("home.searchPlaceholder")}
            value={search}
            onChange={(e) => {
              setSearch(e.target.value);
              setPage(1);
            }}
          />
        </div>
        <div className="process-toolbar-right">
          <Popconfirm title={t("home.resetConfirm")} okText={t("common.confirm")} cancelText={t("common.cancel")} onConfirm={reset} disabled={processing}>
            <Button icon={<Eraser size={15} />} data-testid="btn-reset" disabled={processing}>
              {t("home.reset")}
            </Button>
          </Popconfirm>
          {processing && (
            <Popconfirm title={t("home.stopConfirm")} okText={t("common.confirm")} cancelText={t("common.cancel")} onConfirm={stop}>
              <Button danger icon={<Square size={14} />} data-testid="btn-stop">
                {t("home.stop")}
              </Button>
            </Popconfirm>
          )}
          <Select
            className="status-filter"
            mode="multiple"
            allowClear
            maxTagCount="responsive"
            placeholder={t("home.col.status")}
            aria-label={t("home.col.status")}
            value={statuses}
            onChange={(value: RowStatus[]) => {
              setStatuses(value);
              setPage(1);
            }}
            options={STATUSES.map((s) => ({ value: s, label: t(`home.status.${s}`) }))}
          />
          <Dropdown
            trigger={["click"]}
            menu={{
              items: COLUMN_KEYS.map((key) => ({ key, label: t(`home.col.${key}`) })),
              selectable: true,
              multiple: true,
              selectedKeys: columns,
              onSelect: ({ selectedKeys }) => setColumns(selectedKeys as ColumnKey[]),
              onDeselect: ({ selectedKeys }) => setColumns(selectedKeys as ColumnKey[]),
            }}
          >
            <Button icon={<Columns2 size={15} />}>{t("home.columns")}</Button>
          </Dropdown>
        </div>
      </div>
    );
  }, [t, fileCount, folders, activeFolder, chooseFolder, directories.length, search, statuses, columns, processing, reset, stop]);

  const table = useMemo(
    () => (
      <div className="process-card" ref={card}>
        <Table<FileRow>
          size="middle"
          rowKey="id"
          columns={tableColumns}
          dataSource={pageRows}
          pagination={false}
          scroll={height > 0 ? { y: height } : undefined}
          rowClassName={rowClassName}
          locale={{ emptyText: <Empty className="process-empty" image={Empty.PRESENTED_IMAGE_SIMPLE} /> }}
        />
      </div>
    ),
    [card, tableColumns, pageRows, height, rowClassName],
  );

  const vipsMissing = vips !== null && vips !== undefined && vips.found === false;

  return (
    <div className="process-list">
      {toolbar}

      {table}

      <div className="process-footer">
        <Pagination
          size="small"
          align="start"
          current={current.page}
          pageSize={pageSize}
          total={shown.length}
          pageSizeOptions={PAGE_SIZES}
          showSizeChanger
          showTotal={(count) => t("home.total", { count })}
          onChange={(p, size) => {
            setPage(p);
            setPageSize(size);
          }}
        />
        <div className="process-footer-actions">
          <Button className="btn-configuration" data-testid="btn-configuration" icon={<SlidersHorizontal size={15} />} onClick={onOpenPlans}>
            {t("home.configuration")}
          </Button>
          {vipsMissing ? (
            <Tooltip
              title={
                <span>
                  {t(VIPS_MISSING_TIP[vipsOfferLook(isMac, vips?.bundled)])}{" "}
                  <a onClick={() => openOnboarding()}>{t("plans.toSettings")}</a>
                </span>
              }
            >
              <Button type="primary" icon={<Play size={15} />} disabled data-testid="btn-optimize-disabled">
                {t("home.optimization")}
              </Button>
            </Tooltip>
          ) : (
            <Button
              type="primary"
              icon={<Play size={15} />}
              data-testid="btn-optimize"
              disabled={files.length === 0 || (running && !processing)}
              loading={processing ? BUSY : false}
              onClick={optimise}
            >
              {t("home.optimization")}
            </Button>
          )}
        </div>
      </div>
      <Suspense fallback={null}>
        <CompareModal file={compareRow} onClose={() => setCompareRow(null)} />
      </Suspense>
    </div>
  );
}

function ratioOf(row: FileRow): number {
  return row.size && row.compressed !== undefined ? row.compressed / row.size : 1;
}
