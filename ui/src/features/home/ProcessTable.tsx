// The table of the list's current page, as tall as its card leaves room for.
import { Empty, Table } from "antd";
import { memo, startTransition, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";

import type { FileRow } from "./fileListStore";
import { type ColumnKey, useProcessColumns } from "./processColumns";
import { RowActionTip } from "./RowActionTip";

const HEADER_FALLBACK = 39;
// The body's scroll height, set on the card: a new height changes a style, and draws no row
// again. Until a positive height is measured the body has none.
const BODY_HEIGHT = "--process-body-height";
const SCROLL = { y: `var(${BODY_HEIGHT}, none)` };

function useScrollHeight(active: boolean) {
  const card = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = card.current;
    if (!active || !el) return;
    let frame = 0;
    const measure = () => {
      const header = el.querySelector(".ant-table-thead") as HTMLElement | null;
      const headerHeight = header?.getBoundingClientRect().height || HEADER_FALLBACK;
      const value = Math.floor(el.clientHeight - headerHeight);
      if (value > 0) el.style.setProperty(BODY_HEIGHT, `${value}px`);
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
  return card;
}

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
  const [drawn, setDrawn] = useState(SLICE);
  // Rows gone (filters, a smaller page) are rows to draw anew when they come back.
  const floor = Math.max(total, SLICE);
  if (drawn > floor) setDrawn(floor);
  // A new callback for each slice drawn: the next one is asked for again.
  const next = useCallback(() => setDrawn(Math.min(Math.max(total, SLICE), drawn + SLICE)), [total, drawn]);
  useNextFrame(drawn < total, next);
  return Math.min(drawn, total);
}

export interface ProcessTableProps {
  /** The list holds files: the table is drawn and measured. */
  active: boolean;
  rows: FileRow[];
  columns: ColumnKey[];
  processing: boolean;
  targetEnabled: boolean;
  onCompare(row: FileRow): void;
}

export const ProcessTable = memo(function ProcessTable({ active, rows, columns, processing, targetEnabled, onCompare }: ProcessTableProps) {
  const tableColumns = useProcessColumns(columns, processing, targetEnabled, onCompare);
  // The list's first drawing lays out the toolbar, the card and the pager in one frame and the
  // table in the next, so that no single task lays out the whole screen at once.
  const [tableDue, setTableDue] = useState(false);
  const showTable = useCallback(() => startTransition(() => setTableDue(true)), []);
  useNextFrame(!tableDue, showTable);
  // Measured once the table is there: its header's height counts.
  const card = useScrollHeight(active && tableDue);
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
      {tableDue && (
        <Table<FileRow>
          size="middle"
          rowKey={rowKey}
          columns={tableColumns}
          dataSource={shown}
          pagination={false}
          scroll={SCROLL}
          rowClassName={rowClassName}
          locale={{ emptyText: <Empty className="process-empty" image={Empty.PRESENTED_IMAGE_SIMPLE} /> }}
        />
      )}
      <RowActionTip area={card} />
    </div>
  );
});
