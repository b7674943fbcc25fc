// The widget kit makes each component's styles the first time the component is drawn: for the
// list's table, pager and toolbar that is most of what its first drawing costs, all in one task
// once files arrive. While the list is still empty its kit components are drawn here, hidden, a
// few at a time, so that the styles are made (and kept, as these stay drawn) before any file is
// dropped.
import { Button, Dropdown, Input, Pagination, Popconfirm, Select, Table, Tag, Tooltip } from "antd";
import { lazy, startTransition, Suspense, useEffect, useState } from "react";

import type { FileRow } from "./fileListStore";
import { COLUMN_KEYS, useProcessColumns } from "./processColumns";
import { RowKitProvider } from "./rowKit";

// The compare view (and its slider) is a chunk of its own. Its closed dialog is drawn with the
// list, and makes the dialog's styles then: drawn here first, its chunk is fetched and its
// styles made while the list is still empty.
export const CompareModal = lazy(() =>
  import("../compare/CompareModal").then((m) => ({ default: m.CompareModal })),
);

const NO_ROWS: FileRow[] = [];
const noop = () => {};
// A stage a frame apart at most, and not sooner than the next task.
const STAGE_GAP_MS = 16;

function TableParts() {
  const columns = useProcessColumns(COLUMN_KEYS, false, false, noop);
  return (
    <RowKitProvider>
      <Table<FileRow> size="middle" rowKey="id" columns={columns} dataSource={NO_ROWS} pagination={false} />
      <Tag>JPG</Tag>
      <Tag color="success">0</Tag>
      <Tooltip title="-">
        <span />
      </Tooltip>
    </RowKitProvider>
  );
}

function PagerParts() {
  return <Pagination size="small" align="start" current={1} pageSize={15} total={1} pageSizeOptions={[15, 30, 60]} showSizeChanger showTotal={String} />;
}

function ToolbarParts() {
  return (
    <>
      <Dropdown menu={{ items: [] }} trigger={["click"]}>
        <Button />
      </Dropdown>
      <Input allowClear prefix={<span />} />
      <Popconfirm title="-">
        <Button danger />
      </Popconfirm>
      <Select mode="multiple" allowClear maxTagCount="responsive" value={[]} options={[]} />
      <Button type="primary" />
    </>
  );
}

function CompareParts() {
  return (
    <Suspense fallback={null}>
      <CompareModal file={null} onClose={noop} />
    </Suspense>
  );
}

const STAGES = [TableParts, PagerParts, ToolbarParts, CompareParts];

export function ListWarmUp() {
  const [drawn, setDrawn] = useState(0);
  useEffect(() => {
    if (drawn >= STAGES.length) return;
    const timer = setTimeout(() => startTransition(() => setDrawn((n) => n + 1)), STAGE_GAP_MS);
    return () => clearTimeout(timer);
  }, [drawn]);
  return (
    <div className="list-warm-up" hidden aria-hidden inert>
      {STAGES.slice(0, drawn).map((Stage, i) => (
        <Stage key={i} />
      ))}
    </div>
  );
}
