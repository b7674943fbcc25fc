// The file list's toolbar: the folder filter and the search on the left; reset, stop, the status
// filter and the column choice on the right.
import { Button, Dropdown, Input, Popconfirm, Select } from "antd";
import { ChevronDown, Columns2, Eraser, Folder, Images, Search, Square } from "lucide-react";
import { memo } from "react";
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

export const ProcessToolbar = memo(function ProcessToolbar(props: ProcessToolbarProps) {
  const { fileCount, directoryCount, folders, activeFolder, search, statuses, columns, processing } = props;
  const { t } = useTranslation();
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
    <div className="process-toolbar">
      <div className="process-toolbar-left">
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
          <Button icon={<Eraser size={15} />} data-testid="btn-reset" disabled={processing}>
            {t("home.reset")}
          </Button>
        </Popconfirm>
        {processing && (
          <Popconfirm title={t("home.stopConfirm")} okText={t("common.confirm")} cancelText={t("common.cancel")} onConfirm={props.onStop}>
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
          <Button icon={<Columns2 size={15} />}>{t("home.columns")}</Button>
        </Dropdown>
      </div>
    </div>
  );
});
