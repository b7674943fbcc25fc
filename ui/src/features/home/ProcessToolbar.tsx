// The file list's toolbar: the folder filter and the search on the left; reset, stop, the status
// filter and the column choice on the right.
import { Button, Dropdown, Input, Popconfirm, Select } from "antd";
import { ChevronDown, Columns2, Eraser, Folder, Images, Search, Square } from "lucide-react";
import { memo, type ReactNode, type RefObject, useLayoutEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";

import type { RowStatus } from "./fileListStore";
import { type FolderCount, folderLabel } from "./listFilters";
import { COLUMN_KEYS, type ColumnKey } from "./processColumns";

/** The folder menu's key for every folder at once. */
export const ALL_FOLDERS = "__all__";
const STATUSES: RowStatus[] = ["pending", "processing", "done", "error"];

export interface ProcessToolbarProps {
  fileCount: number;
  /** How many folders the list was filled from: the folder filter shows when there is one. */
  directoryCount: number;
  folders: FolderCount[];
  activeFolder: string | null;
  search: string;
  statuses: RowStatus[];
  columns: ColumnKey[];
  processing: boolean;
  onChooseFolder(key: string): void;
  onSearch(text: string): void;
  onStatuses(statuses: RowStatus[]): void;
  onColumns(columns: ColumnKey[]): void;
  onReset(): void;
  onStop(): void;
}

/** Whether the buttons on the right show their icons alone. So they do when, with their words,
 * the left side would be pressed below its controls' least widths and drawn under them (a long
 * language, Stop shown, a narrow window). The width the words needed is kept, so that they come
 * back only once there is room for them; what the toolbar holds changing measures them again. */
function useCompact(bar: RefObject<HTMLElement | null>, left: RefObject<HTMLElement | null>, holds: string): boolean {
  const [compact, setCompact] = useState(false);
  const needed = useRef(0);
  const [measured, setMeasured] = useState(holds);
  if (measured !== holds) {
    setMeasured(holds);
    setCompact(false);
  }
  useLayoutEffect(() => {
    const whole = bar.current;
    const side = left.current;
    if (!whole || !side) return;
    const check = () => {
      if (!compact) {
        const short = side.scrollWidth - side.clientWidth;
        if (short > 0.5) {
          needed.current = whole.clientWidth + short;
          setCompact(true);
        }
      } else if (whole.clientWidth >= needed.current) setCompact(false);
    };
    check();
    const observer = new ResizeObserver(check);
    observer.observe(whole);
    return () => observer.disconnect();
  }, [bar, left, compact, measured]);
  return compact;
}

/** A button's words: hidden from sight (still its name) and given as its hover title when the
 * toolbar is compact. */
const Words = ({ children }: { children: ReactNode }) => <span className="toolbar-label">{children}</span>;

export const ProcessToolbar = memo(function ProcessToolbar(props: ProcessToolbarProps) {
  const { fileCount, directoryCount, folders, activeFolder, search, statuses, columns, processing } = props;
  const { t, i18n } = useTranslation();
  const bar = useRef<HTMLDivElement>(null);
  const left = useRef<HTMLDivElement>(null);
  const compact = useCompact(bar, left, [i18n.language, processing, directoryCount > 0, activeFolder].join("|"));
  const title = (text: string) => (compact ? text : undefined);
  const folderMenu = {
    items: [
      { key: ALL_FOLDERS, icon: <Images size={14} />, label: `${t("home.allImages")} (${fileCount})` },
      ...folders.map((f) => ({
        key: f.dir,
        icon: <Folder size={14} />,
        label: <span title={f.dir}>{`${f.label} (${f.count})`}</span>,
      })),
    ],
    selectable: true,
    selectedKeys: [activeFolder ?? ALL_FOLDERS],
    onClick: ({ key }: { key: string }) => props.onChooseFolder(key),
  };
  return (
    <div className={`process-toolbar${compact ? " process-toolbar--compact" : ""}`} ref={bar}>
      <div className="process-toolbar-left" ref={left}>
        {directoryCount > 0 && (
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
          onChange={(e) => props.onSearch(e.target.value)}
        />
      </div>
      <div className="process-toolbar-right">
        <Popconfirm title={t("home.resetConfirm")} okText={t("common.confirm")} cancelText={t("common.cancel")} onConfirm={props.onReset} disabled={processing}>
          <Button icon={<Eraser size={15} />} data-testid="btn-reset" disabled={processing} title={title(t("home.reset"))}>
            <Words>{t("home.reset")}</Words>
          </Button>
        </Popconfirm>
        {processing && (
          <Popconfirm title={t("home.stopConfirm")} okText={t("common.confirm")} cancelText={t("common.cancel")} onConfirm={props.onStop}>
            <Button danger icon={<Square size={14} />} data-testid="btn-stop" title={title(t("home.stop"))}>
              <Words>{t("home.stop")}</Words>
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
          onChange={(value: RowStatus[]) => props.onStatuses(value)}
          options={STATUSES.map((s) => ({ value: s, label: t(`home.status.${s}`) }))}
        />
        <Dropdown
          trigger={["click"]}
          menu={{
            items: COLUMN_KEYS.map((key) => ({ key, label: t(`home.col.${key}`) })),
            selectable: true,
            multiple: true,
            selectedKeys: columns,
            onSelect: ({ selectedKeys }) => props.onColumns(selectedKeys as ColumnKey[]),
            onDeselect: ({ selectedKeys }) => props.onColumns(selectedKeys as ColumnKey[]),
          }}
        >
          <Button icon={<Columns2 size={15} />} title={title(t("home.columns"))}>
            <Words>{t("home.columns")}</Words>
          </Button>
        </Dropdown>
      </div>
    </div>
  );
});
