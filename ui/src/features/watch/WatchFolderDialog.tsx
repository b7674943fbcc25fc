// The add/edit dialog of a watch folder: the folder (typed or picked) and the bound plan. The
// list changes only when the dialog is confirmed and its checks pass.
import { Button, Input, Modal, Select } from "antd";
import { FolderOpen } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";

import { runtimeKeys } from "../../i18n/keys";
import { pickOutDirDialog } from "../../lib/commands";
import { logger } from "../../lib/logger";
import { toast } from "../../lib/toast";
import type { Plan, WatchFolder } from "../../lib/contract.generated";
import { planDisplayName } from "../plans/planHelpers";
import { checkWatchFolder } from "./watchLogic";

export interface WatchFolderDialogProps {
  index: number;
  initial: WatchFolder;
  list: readonly WatchFolder[];
  plans: readonly Plan[];
  /** The settings' output folder, whose files the watch service never takes. */
  outDir: string;
  onConfirm: (folder: WatchFolder) => void;
  onCancel: () => void;
}

export function WatchFolderDialog(props: WatchFolderDialogProps) {
  const { t } = useTranslation();
  const [folder, setFolder] = useState<WatchFolder>(props.initial);

  const browse = async () => {
    try {
      const chosen = await pickOutDirDialog();
      // Null: the user cancelled.
      if (chosen) setFolder((f) => ({ ...f, dir: chosen }));
    } catch (error) {
      logger.warn("pick_out_dir_dialog failed:", error);
    }
  };

  const confirm = () => {
    const problem = checkWatchFolder({
      folder,
      index: props.index,
      list: props.list,
      plans: props.plans,
      outDir: props.outDir,
    });
    if (problem) {
      toast.warning(t(problem.key, "dir" in problem ? { dir: problem.dir } : undefined));
      return;
    }
    props.onConfirm({ ...folder, dir: folder.dir.trim() });
  };

  return (
    <Modal
      open
      destroyOnHidden
      title={props.index < 0 ? t("automation.addTitle") : t("automation.editTitle")}
      okText={t("common.confirm")}
      cancelText={t("common.cancel")}
      okButtonProps={{ "data-testid": "watch-dialog-ok" } as Record<string, string>}
      onOk={confirm}
      onCancel={props.onCancel}
      wrapClassName="watch-folder-dialog"
    >
      <div className="watch-dialog-content" data-testid="watch-dialog">
        <label className="watch-dialog-field">
          <span className="watch-dialog-label">{t("automation.dir")}</span>
          <div className="settings-field-row">
            <Input
              value={folder.dir}
              placeholder={t("automation.dirPlaceholder")}
              data-testid="watch-dialog-dir"
              spellCheck={false}
              onChange={(e) => {
                const dir = e.target.value;
                setFolder((f) => ({ ...f, dir }));
              }}
            />
            <Button
              icon={<FolderOpen size={14} />}
              data-testid="watch-dialog-browse"
              onClick={() => void browse()}
            >
              {t("settings.browse")}
            </Button>
          </div>
        </label>
        <div className="watch-dialog-field">
          <span className="watch-dialog-label">{t("automation.plan")}</span>
          <Select
            className="watch-dialog-plan"
            data-testid="watch-dialog-plan"
            style={{ width: "100%" }}
            value={folder.plan_name || undefined}
            placeholder={t("automation.plan")}
            aria-label={t("automation.plan")}
            options={props.plans.map((plan) => ({
              value: plan.name,
              label: planDisplayName(plan.name, runtimeKeys(t)),
            }))}
            onChange={(name: string) => setFolder((f) => ({ ...f, plan_name: name }))}
          />
        </div>
      </div>
    </Modal>
  );
}
