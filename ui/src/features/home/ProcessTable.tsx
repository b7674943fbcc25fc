// The table of the list's current page, as tall as its card leaves room for.
import { Empty, Table } from "antd";
import { memo, startTransition, useCallback, useEffect, useMemo, useRef, useState } from "react";

import type { FileRow } from "./fileListStore";
import { type ColumnKey, useProcessColumns } from "./processColumns";
import { RowActionTip } from "./RowActionTip";
import { RowKitProvider } from "./rowKit";

// Rows newly drawn (the list's first page, a larger page) come a few at a time, a slice a frame,
// so that no frame waits for a whole page of them; rows already drawn change at once.
const SLICE = 5;
// A hidden window draws no frames: the next slice comes after this long all the same.
const SLICE_FALLBACK_MS = 100;

/** Runs `next` on the next frame, or after SLICE_FALLBACK_MS when the window draws none. */
function useNextFrame(due: boolean, next: () => void): void {
  useEffect(() => {
    if (!due) return;
    const frame = requestAnimationFrame(next);
    const timer = setTimeout(next, SLICE_FALLBACK_MS);
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [due, next]);
}

function useDrawnRows(total: number): number {
  // The table's first drawing holds no row: its own mount is a task long enough.
  const [drawn, setDrawn] = useState(0);
  // Rows gone (filters, a smaller page) are rows to draw anew when they come back.
  const floor = Math.max(total, SLICE);
  if (drawn > floor) setDrawn(floor);
  // A new callback for each slice drawn: the next one is asked for again.
  const next = useCallback(() => setDrawn(Math.min(floor, drawn + SLICE)), [floor, drawn]);
  useNextFrame(drawn < total, next);
  return Math.min(drawn, total);
}

const EMPTY = { emptyText: <Empty className="process-empty" image={Empty.PRESENTED_IMAGE_SIMPLE} /> };
// Rows still to come are no empty list.
const SLICING = { emptyText: <span /> };

export interface ProcessTableProps {
  rows: FileRow[];
  columns: ColumnKey[];
  processing: boolean;
  targetEnabled: boolean;
  onCompare(row: FileRow): void;
}

export const ProcessTable = memo(function ProcessTable({ rows, columns, processing, targetEnabled, onCompare }: ProcessTableProps) {
  const tableColumns = useProcessColumns(columns, processing, targetEnabled, onCompare);
  // The list's first drawing lays out the toolbar, the card and the pager in one frame and the
  // table in the next, so that no single task lays out the whole screen at once.
  const [tableDue, setTableDue] = useState(false);
  const showTable = useCallback(() => startTransition(() => setTableDue(true)), []);
  useNextFrame(!tableDue, showTable);
  const card = useRef<HTMLDivElement>(null);
  // Rows are drawn once there is a table to draw them in.
  const drawn = useDrawnRows(tableDue ? rows.length : 0);
  // Rows are keyed by their place on the page: another page, or the page sorted, gives the rows
  // drawn there new contents instead of new rows, which a page of 15 takes a long while to draw.
  const shown = useMemo(() => (drawn < rows.length ? rows.slice(0, drawn) : rows), [rows, drawn]);
  const slots = useMemo(() => new Map(rows.map((row, i) => [row, i])), [rows]);
  const rowKey = useCallback((row: FileRow) => slots.get(row) ?? row.id, [slots]);
  const rowClassName = useCallback(
    (row: FileRow) =>
      `process-row process-row--${row.status}${processing && row.status === "pending" ? " process-row--queued" : ""}`,
    [processing],
  );
  return (
    <div className="process-card" ref={card}>
      {/* The card scrolls the table, whose header sticks to its top: the kit's own fixed header
          is a second table whose column widths are measured from the body's at every drawing. */}
      {tableDue && (
        <div className="process-scroll">
          <RowKitProvider>
            <Table<FileRow>
              size="middle"
              // The columns keep their widths whatever the names: a long one is cut, not widened.
              tableLayout="fixed"
              rowKey={rowKey}
              columns={tableColumns}
              dataSource={shown}
              pagination={false}
              rowClassName={rowClassName}
              locale={rows.length === 0 ? EMPTY : SLICING}
            />
          </RowKitProvider>
        </div>
      )}
      <RowActionTip area={card} />
    </div>
  );
});
