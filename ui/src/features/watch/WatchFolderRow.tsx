// One watched folder: open it, edit it, switch it on or off, remove it.
import { Button, Popconfirm, Switch, Tooltip } from "antd";
import { Folder, Pencil, Trash2 } from "lucide-react";
import { useTranslation } from "react-i18next";

import { runtimeKeys } from "../../i18n/keys";
import { UNWATCHED_MESSAGE_KEYS } from "../../lib/contract.generated";
import { splitPathForDisplay } from "../../lib/display";
import type { WatchFolder, WatchStatusEntry } from "../../lib/contract.generated";
import { planDisplayName } from "../plans/planHelpers";
import { WATCHING } from "./watchLogic";

export interface WatchFolderRowProps {
  folder: WatchFolder;
  /** What the service reports of this folder, or null (disabled, or not reported yet). */
  status: WatchStatusEntry | null;
  onToggle: (enable: boolean) => void;
  onEdit: () => void;
  onRemove: () => void;
  onOpen: () => void;
}

/** The row's second line: the parent folder and the bound plan, with " · " between. */
export function watchFolderMeta(folder: WatchFolder, label: (name: string) => string): string {
  const { parent } = splitPathForDisplay(folder.dir);
  const plan = folder.plan_name ? label(folder.plan_name) : "";
  return [parent, plan].filter((part) => part !== "").join(" · ");
}

/** The row's text for a folder the service reports but does not watch. */
export function unwatchedText(status: WatchStatusEntry, t: (key: string, options?: Record<string, unknown>) => string): string {
  // The row's text for the back end's state code (its table).
  const key = Object.hasOwn(UNWATCHED_MESSAGE_KEYS, status.state)
    ? UNWATCHED_MESSAGE_KEYS[status.state as keyof typeof UNWATCHED_MESSAGE_KEYS]
    : "automation.stateFailed";
  return t(key, { reason: status.reason || status.state });
}

export function WatchFolderRow({
  folder,
  status,
  onToggle,
  onEdit,
  onRemove,
  onOpen,
}: WatchFolderRowProps) {
  const { t } = useTranslation();
  const { name } = splitPathForDisplay(folder.dir);
  const shownName = name || folder.dir;
  const meta = watchFolderMeta(folder, (n) => planDisplayName(n, runtimeKeys(t)));
  const live = folder.enable && status?.state === WATCHING;
  const unwatched = folder.enable && status !== null && !live ? status : null;
  const classes = ["watch-folder-item"];
  if (!folder.enable) classes.push("is-off");
  if (live) classes.push("is-running");
  if (unwatched) classes.push("is-unwatched");

  return (
    <div className={classes.join(" ")} data-testid="watch-folder-item" data-dir={folder.dir}>
      <Tooltip title={t("automation.openDir")}>
        <button
          type="button"
          className="watch-folder-glyph"
          aria-label={t("automation.openDir")}
          data-testid="watch-folder-open"
          onClick={onOpen}
        >
          <Folder size={16} strokeWidth={1.75} />
          {live && <span className="watch-folder-live" data-testid="watch-folder-live" />}
        </button>
      </Tooltip>
      <button
        type="button"
        className="watch-folder-body"
        title={folder.dir}
        onClick={onEdit}
      >
        {/* Named by what it shows, both lines (a space between them for screen readers). */}
        <span className="watch-folder-name">{shownName}</span>
        {meta && " "}
        {meta && <span className="watch-folder-meta">{meta}</span>}
      </button>
      {live && (
        <span className="watch-folder-status" data-testid="watch-folder-status">
          {t("automation.running")}
        </span>
      )}
      {unwatched && (
        <span
          className="watch-folder-status watch-folder-status--unwatched"
          data-testid="watch-folder-status"
          data-state={unwatched.state}
          title={unwatched.reason || undefined}
        >
          {unwatchedText(unwatched, runtimeKeys(t))}
        </span>
      )}
      <div className="watch-folder-actions">
        <Switch
          size="small"
          checked={folder.enable}
          aria-label={shownName}
          data-testid="watch-folder-toggle"
          onChange={onToggle}
        />
        <Tooltip title={t("automation.edit")}>
          <Button
            type="text"
            size="small"
            aria-label={t("automation.edit")}
            data-testid="watch-folder-edit"
            icon={<Pencil size={14} />}
            onClick={onEdit}
          />
        </Tooltip>
        <Popconfirm
          title={t("automation.deleteConfirm")}
          okText={t("common.confirm")}
          cancelText={t("common.cancel")}
          onConfirm={onRemove}
        >
          <Button
            type="text"
            size="small"
            danger
            aria-label={t("automation.remove")}
            data-testid="watch-folder-remove"
            icon={<Trash2 size={14} />}
          />
        </Popconfirm>
      </div>
    </div>
  );
}
