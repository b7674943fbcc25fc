// The table of the list's current page, as tall as its card leaves room for.
import { Empty, Table } from "antd";
import { memo, useCallback, useLayoutEffect, useRef, useState } from "react";

import type { FileRow } from "./fileListStore";
import { type ColumnKey, useProcessColumns } from "./processColumns";

const HEADER_FALLBACK = 39;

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
  const { card, height } = useScrollHeight(active);
  const tableColumns = useProcessColumns(columns, processing, targetEnabled, onCompare);
  const rowClassName = useCallback(
    (row: FileRow) =>
      `process-row process-row--${row.status}${processing && row.status === "pending" ? " process-row--queued" : ""}`,
    [processing],
  );
  return (
    <div className="process-card" ref={card}>
      <Table<FileRow>
        size="middle"
        rowKey="id"
        columns={tableColumns}
        dataSource={rows}
        pagination={false}
        scroll={height > 0 ? { y: height } : undefined}
        rowClassName={rowClassName}
        locale={{ emptyText: <Empty className="process-empty" image={Empty.PRESENTED_IMAGE_SIMPLE} /> }}
      />
    </div>
  );
});
