// The columns of the file list, in their fixed order; the user picks which of them show.
import type { ColumnsType } from "antd/es/table";
import { type ReactNode, useMemo } from "react";
import { useTranslation } from "react-i18next";

import { formatBytes } from "./backend";
import { CompressedCell } from "./CompressedCell";
import { type FileRow, shownFormat } from "./fileListStore";
import { ListThumb } from "./ListThumb";
import { RatioCell } from "./RatioCell";
import { RowActions } from "./RowActions";
import { RowTag } from "./rowKit";
import { StatusCell } from "./StatusCell";

export const COLUMN_KEYS = ["id", "path", "ext", "size", "compressed", "ratio", "status", "actions"] as const;
export type ColumnKey = (typeof COLUMN_KEYS)[number];
export const DEFAULT_COLUMNS: ColumnKey[] = ["path", "ext", "compressed", "ratio", "status", "actions"];

type Column = ColumnsType<FileRow>[number];

/** The column, its cells drawn again only for a row that changed, or once after the columns
 * were made anew (a cell shows its row and what the columns were made from): the kit's table
 * otherwise draws every cell of the page again whenever it draws, for each slice of rows and
 * each batch of row events. */
function drawnOnChange(column: Column): Column {
  // The rows this column's cells have drawn since the column was made.
  const drawn = new WeakSet<FileRow>();
  const render = "render" in column ? column.render : undefined;
  return {
    ...column,
    render: (value, row, index) => {
      drawn.add(row);
      return render ? render(value, row, index) : (value as ReactNode);
    },
    shouldCellUpdate: (row, previous) => row !== previous || !drawn.has(row),
  };
}

function ratioOf(row: FileRow): number {
  return row.size && row.compressed !== undefined ? row.compressed / row.size : 1;
}

export function useProcessColumns(
  shown: readonly ColumnKey[],
  processing: boolean,
  targetEnabled: boolean,
  onCompare: (row: FileRow) => void,
): ColumnsType<FileRow> {
  const { t } = useTranslation();
  return useMemo(() => {
    const all: Record<ColumnKey, Column> = {
      id: { key: "id", dataIndex: "id", title: t("home.col.id"), ellipsis: true, sorter: (a, b) => a.id.localeCompare(b.id) },
      path: {
        key: "path",
        title: t("home.col.path"),
        sorter: (a, b) => a.name.localeCompare(b.name),
        render: (_, row) => (
          <span className="file-cell">
            {/* A new file is a new picture: none of the row shown before in this place. */}
            <ListThumb key={row.preview} path={row.preview} ext={row.ext} />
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
        sorter: (a, b) => shownFormat(a).localeCompare(shownFormat(b)),
        render: (_, row) => <RowTag className="ext-tag">{shownFormat(row)}</RowTag>,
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
          <StatusCell rowId={row.id} status={row.status} queued={processing} reason={row.reason} notice={row.notice} />
        ),
      },
      actions: {
        key: "actions",
        title: t("home.col.actions"),
        // Room for its three buttons and no more: the file names have the rest.
        width: 96,
        align: "right",
        render: (_, row) => <RowActions row={row} onCompare={onCompare} />,
      },
    };
    return COLUMN_KEYS.filter((key) => shown.includes(key)).map((key) => drawnOnChange(all[key]));
  }, [t, shown, processing, targetEnabled, onCompare]);
}
