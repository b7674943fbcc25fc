// The Automation tab: the watch folders, each bound to a plan, with the folders the back end
// really watches marked as running. Every change saves the whole list at once.
import { Button } from "antd";
import { FolderSync, Plus } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";

import { getDefaultOutDir, watchStatus } from "../../lib/commands";
import { listenEvent } from "../../lib/events";
import { showFailure } from "../../lib/failure";
import { logger } from "../../lib/logger";
import { shell } from "../../lib/shell";
import type { WatchFolder, WatchStatusEntry } from "../../lib/contract.generated";
import { useNavStore } from "../../stores/navStore";
import { useSettingsStore } from "../../stores/settingsStore";
import { saveSettings } from "../settings/saveSettings";
import { SettingsCard } from "../settings/SettingsCard";
import "./watch.css";
import { WatchFolderDialog } from "./WatchFolderDialog";
import { WatchFolderRow } from "./WatchFolderRow";
import { applyWatchFolder, newWatchFolder, watchStateOf } from "./watchLogic";

const NO_FOLDERS: WatchFolder[] = [];

interface DialogState {
  index: number;
  folder: WatchFolder;
}

export function AutomationTab() {
  const { t } = useTranslation();
  const config = useSettingsStore((s) => s.config);
  const list = config?.watch_folders ?? NO_FOLDERS;
  const plans = useMemo(() => config?.plans ?? [], [config?.plans]);
  // What the service reports of each enabled folder: watched, or why not.
  const [statuses, setStatuses] = useState<WatchStatusEntry[]>([]);
  const [dialog, setDialog] = useState<DialogState | null>(null);
  const [defaultOutDir, setDefaultOutDir] = useState("");
  // Counts this tab's finished saves: the list changes in the store before the back end has
  // applied it, so the running marks are asked again once the save has answered.
  const [savesDone, setSavesDone] = useState(0);

  // A folder can go while it is watched (a disk pulled) and be watched again when it is back
  // (a batch's start): the back end says when a folder's state changes, and the rows are also
  // asked again when the settings come back into view and when the window gets the focus back.
  const activeNav = useNavStore((s) => s.activeNav);
  const [focusCount, setFocusCount] = useState(0);
  const [stateChanges, setStateChanges] = useState(0);
  useEffect(() => {
    const again = () => setFocusCount((n) => n + 1);
    window.addEventListener("focus", again);
    const unlisten = listenEvent("watch:state", (payload) => {
      logger.info("watch:state", payload);
      setStateChanges((n) => n + 1);
    });
    return () => {
      window.removeEventListener("focus", again);
      unlisten();
    };
  }, []);

  // Asked when the tab shows, whenever the list is replaced (by this tab or anything else),
  // after each of this tab's saves and whenever a folder's state changes.
  useEffect(() => {
    let live = true;
    watchStatus().then(
      (entries) => {
        if (live) setStatuses(entries);
      },
      (error: unknown) => logger.warn("watch_status failed:", error),
    );
    return () => {
      live = false;
    };
  }, [list, savesDone, activeNav, focusCount, stateChanges]);

  // The folder the back end writes to when the settings name none; needed by the dialog's check.
  useEffect(() => {
    getDefaultOutDir().then(setDefaultOutDir, (error: unknown) =>
      logger.warn("get_default_out_dir failed:", error),
    );
  }, []);

  const saveList = async (next: WatchFolder[]) => {
    await saveSettings({ watch_folders: next }, "save watch_folders failed:");
    setSavesDone((n) => n + 1);
  };

  // The folder itself in the file manager (open_path would show it selected in its parent).
  const openDir = (dir: string) => {
    shell.openPath(dir).catch((error: unknown) => showFailure("open watch dir failed:", error));
  };

  return (
    <SettingsCard
      icon={<FolderSync size={16} />}
      title={t("automation.title")}
      hint={t("automation.hint")}
      testId="settings-card-automation"
      extra={
        <Button
          type="primary"
          icon={<Plus size={14} />}
          data-testid="watch-add"
          disabled={!config}
          onClick={() => setDialog({ index: -1, folder: newWatchFolder(plans) })}
        >
          {t("automation.add")}
        </Button>
      }
    >
      {list.length === 0 ? (
        <div className="watch-folder-empty" data-testid="watch-folder-empty">
          {t("automation.empty")}
        </div>
      ) : (
        <div className="watch-folder-list" data-testid="watch-folder-list">
          {list.map((folder, index) => (
            <WatchFolderRow
              key={index}
              folder={folder}
              status={watchStateOf(folder, statuses)}
              onOpen={() => openDir(folder.dir)}
              onToggle={(enable) =>
                void saveList(list.map((f, i) => (i === index ? { ...f, enable } : f)))
              }
              onEdit={() => setDialog({ index, folder: { ...folder } })}
              onRemove={() => void saveList(list.filter((_, i) => i !== index))}
            />
          ))}
        </div>
      )}
      {dialog && (
        <WatchFolderDialog
          index={dialog.index}
          initial={dialog.folder}
          list={list}
          plans={plans}
          outDir={config?.default_out_dir || defaultOutDir}
          onCancel={() => setDialog(null)}
          onConfirm={(folder) => {
            setDialog(null);
            void saveList(applyWatchFolder(list, dialog.index, folder));
          }}
        />
      )}
    </SettingsCard>
  );
}
