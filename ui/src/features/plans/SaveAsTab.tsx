// The Save as tab: the output folder (or overwriting the source), and the name's prefix and suffix.
import { Alert, Input, Switch } from "antd";
import { FolderOpen } from "lucide-react";
import { useTranslation } from "react-i18next";

import { pickOutDirDialog } from "../../lib/commands";
import { logger } from "../../lib/logger";
import { PlanCard } from "./PlanCard";
import { readPlanFilter } from "./planHelpers";
import { type TabProps, writeFilter } from "./writeFilter";

export function SaveAsTab({ plan }: TabProps) {
  const { t } = useTranslation();
  const outDir = readPlanFilter(plan, "save-as", "outDir", "");
  const overwrite = readPlanFilter(plan, "save-as", "overwritetarget", false);
  const prefix = readPlanFilter(plan, "save-as", "prefix", "");
  const suffix = readPlanFilter(plan, "save-as", "suffix", "");
  const pick = () => {
    if (overwrite) return;
    pickOutDirDialog().then(
      (dir) => {
        if (dir) void writeFilter("save-as", "outDir", "string", dir);
      },
      (error: unknown) => logger.error("pick_out_dir_dialog failed:", error),
    );
  };
  return (
    <div className="plans-cards plans-save">
      <PlanCard
        title={t("plans.saveTo")}
        hint={t("plans.saveToTip")}
        footer={
          <>
            <div className="plans-card-head-row">
              <div className="plans-card-title">{t("plans.overwritePath")}</div>
              <div className="plans-save-switch">
                <Switch checked={overwrite} aria-label={t("plans.overwritePath")} onChange={(v) => void writeFilter("save-as", "overwritetarget", "bool", v)} />
              </div>
            </div>
            {overwrite && <Alert className="plans-backup-tip" type="warning" showIcon message={t("plans.backupTip")} />}
          </>
        }
      >
        <Input
          value={String(outDir)}
          disabled={overwrite}
          aria-label={t("plans.saveTo")}
          onChange={(e) => void writeFilter("save-as", "outDir", "string", e.target.value)}
          suffix={
            <FolderOpen
              size={16}
              className={`plans-input-icon${overwrite ? " is-off" : ""}`}
              onClick={pick}
              aria-label={t("plans.saveTo")}
              role="button"
            />
          }
        />
      </PlanCard>
      <div className="plans-card-row">
        <PlanCard title={t("plans.prefix")} hint={t("plans.prefixTip")}>
          <Input value={String(prefix)} aria-label={t("plans.prefix")} onChange={(e) => void writeFilter("save-as", "prefix", "string", e.target.value)} />
        </PlanCard>
        <PlanCard title={t("plans.suffix")} hint={t("plans.suffixTip")}>
          <Input value={String(suffix)} aria-label={t("plans.suffix")} onChange={(e) => void writeFilter("save-as", "suffix", "string", e.target.value)} />
        </PlanCard>
      </div>
    </div>
  );
}
