// The plans dialog: choose, create, rename, delete and reset plans, and edit the active one in
// seven tabs. Every edit is saved at once; there is no save or cancel step.
import { App, Button, Modal, Popconfirm, Select, Tabs, Tooltip } from "antd";
import {
  Disc,
  Expand,
  ImageDown,
  Pen,
  Plus,
  Proportions,
  RotateCcw,
  Scissors,
  SlidersHorizontal,
  Stamp,
  Target,
  Trash2,
} from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { create } from "zustand";

import { runtimeKeys } from "../../i18n/keys";
import { showFailure } from "../../lib/failure";
import { useSettingsStore } from "../../stores/settingsStore";
import { ConvertFormatTab } from "./ConvertFormatTab";
import { CutoutTab } from "./CutoutTab";
import { GenerateSizeTab } from "./GenerateSizeTab";
import { planActions, usePlans } from "./planActions";
import { planDisplayName } from "./planHelpers";
import { PlanNamePopover } from "./PlanNamePopover";
import { watchFoldersUsingActive } from "./planOps";
import { SaveAsTab } from "./SaveAsTab";
import { TargetSizeTab } from "./TargetSizeTab";
import { UpscaleTab } from "./UpscaleTab";
import { WatermarkTab } from "./WatermarkTab";
import "./plans.css";


/** The tab last shown: the dialog leaves the page when it closes and opens again on that tab. */
export const usePlansTabStore = create<{ tab: string }>()(() => ({ tab: "convert-format" }));

export function PlansModal({ open, onClose }: { open: boolean; onClose(): void }) {
  const { t } = useTranslation();
  const { message } = App.useApp();
  const { plans, activePlan } = usePlans();
  const watchFolders = useSettingsStore((s) => s.config?.watch_folders ?? []);
  const [resetting, setResetting] = useState(false);
  const tab = usePlansTabStore((s) => s.tab);
  const setTab = (next: string) => usePlansTabStore.setState({ tab: next });

  const locked = !!activePlan?.isDefault;
  const boundFolders = activePlan ? watchFoldersUsingActive({ plans, watch_folders: watchFolders }) : [];

  const reset = async () => {
    setResetting(true);
    try {
      await planActions.resetActivePlan();
      message.success(t("plans.resetPlanDone"));
    } catch (error) {
      showFailure("reset_plan failed:", error);
    } finally {
      setResetting(false);
    }
  };

  const tabs = [
    { key: "convert-format", icon: <Disc size={15} />, title: "plans.convertFormat", body: ConvertFormatTab },
    { key: "generate-size", icon: <Proportions size={15} />, title: "plans.generateSize", body: GenerateSizeTab },
    { key: "save-as", icon: <ImageDown size={15} />, title: "plans.saveAs", body: SaveAsTab },
    { key: "upscale", icon: <Expand size={15} />, title: "plans.upscale", body: UpscaleTab },
    { key: "cutout", icon: <Scissors size={15} />, title: "plans.cutout", body: CutoutTab },
    { key: "watermark", icon: <Stamp size={15} />, title: "plans.watermark", body: WatermarkTab },
    { key: "target-size", icon: <Target size={15} />, title: "plans.targetSize", body: TargetSizeTab },
  ] as const;

  return (
    <Modal
      title={t("plans.title")}
      open={open}
      onCancel={onClose}
      footer={null}
      width={840}
      centered
      wrapClassName="app-dialog-wrap"
      className="plans-modal"
      forceRender
      styles={{ body: { paddingTop: 8 } }}
    >
      {activePlan && (
        <>
          <div className="plans-toolbar">
            <Select
              className="plans-toolbar-select"
              data-testid="plans-select"
              aria-label={t("plans.activePlan")}
              prefix={<SlidersHorizontal size={14} />}
              value={activePlan.name}
              onChange={(name: string) => void planActions.switchPlan(name).catch(() => {})}
              options={plans.map((plan) => ({ value: plan.name, label: planDisplayName(plan.name, runtimeKeys(t)) }))}
              style={{ width: 240 }}
            />
            <div className="plans-icon-group">
              <PlanNamePopover title={t("plans.newPlan")} onSubmit={(name) => planActions.addPlan(name)}>
                <Tooltip title={t("plans.newPlan")}>
                  <Button size="small" aria-label={t("plans.newPlan")} icon={<Plus size={15} />} />
                </Tooltip>
              </PlanNamePopover>
              <PlanNamePopover
                title={t("plans.rename")}
                initialValue={activePlan.name}
                disabled={locked}
                onSubmit={(name) => planActions.renamePlan(name)}
              >
                <Tooltip title={locked ? t("plans.builtinLocked") : t("plans.rename")}>
                  <Button size="small" aria-label={t("plans.rename")} disabled={locked} icon={<Pen size={14} />} />
                </Tooltip>
              </PlanNamePopover>
              <Popconfirm
                title={
                  <div className="plans-delete-confirm">
                    <div>{t("plans.deleteConfirm")}</div>
                    {boundFolders.length > 0 && (
                      <div className="plans-delete-watch" data-testid="plans-delete-watch">
                        <div>{t("plans.deleteWatchWarning")}</div>
                        <ul className="plans-delete-watch-list">
                          {boundFolders.map((folder) => (
                            <li key={folder.dir}>{folder.dir}</li>
                          ))}
                        </ul>
                      </div>
                    )}
                  </div>
                }
                okText={t("common.confirm")}
                cancelText={t("common.cancel")}
                disabled={locked}
                onConfirm={() => planActions.removePlan().catch(() => {})}
              >
                <Tooltip title={locked ? t("plans.builtinLocked") : t("plans.delete")}>
                  <Button size="small" danger aria-label={t("plans.delete")} disabled={locked} icon={<Trash2 size={14} />} />
                </Tooltip>
              </Popconfirm>
              <Popconfirm
                title={t("plans.resetPlanConfirm")}
                okText={t("common.confirm")}
                cancelText={t("common.cancel")}
                onConfirm={() => void reset()}
              >
                <Tooltip title={t("plans.resetPlan")}>
                  <Button size="small" aria-label={t("plans.resetPlan")} loading={resetting} icon={<RotateCcw size={14} />} />
                </Tooltip>
              </Popconfirm>
            </div>
          </div>
          <Tabs
            className="plans-tabs"
            activeKey={tab}
            onChange={setTab}
            items={tabs.map(({ key, icon, title, body: Body }) => ({
              key,
              label: (
                <span className="plans-tab-label" data-testid={`plans-tab-${key}`}>
                  {icon}
                  {t(title)}
                </span>
              ),
              children: <Body plan={activePlan} />,
            }))}
          />
        </>
      )}
    </Modal>
  );
}
