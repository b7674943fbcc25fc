// The Save as tab: the output folder (or overwriting the source), and the name's prefix and suffix.
import { Alert, Input, Switch } from "antd";
import { FolderOpen } from "lucide-react";
import { useTranslation } from "react-i18next";

import { pickOutDirDialog } from "../../lib/commands";
import { logger } from "../../lib/logger";
import { PlanCard } from "./PlanCard";
import { readGroupFilter } from "./groupFilters";
import { type TabProps, writeGroupFilter } from "./writeFilter";

export function SaveAsTab({ plan }: TabProps) {
  const { t } = useTranslation();
  const outDir = readGroupFilter(plan, "save-as", "outDir");
  const overwrite = readGroupFilter(plan, "save-as", "overwritetarget");
  const prefix = readGroupFilter(plan, "save-as", "prefix");
  const suffix = readGroupFilter(plan, "save-as", "suffix");
  const pick = () => {
    if (overwrite) return;
    pickOutDirDialog().then(
      (dir) => {
        if (dir) void writeGroupFilter("save-as", "outDir", dir);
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
                <Switch checked={overwrite} aria-label={t("plans.overwritePath")} onChange={(v) => void writeGroupFilter("save-as", "overwritetarget", v)} />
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
          onChange={(e) => void writeGroupFilter("save-as", "outDir", e.target.value)}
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
          <Input value={String(prefix)} aria-label={t("plans.prefix")} onChange={(e) => void writeGroupFilter("save-as", "prefix", e.target.value)} />
        </PlanCard>
        <PlanCard title={t("plans.suffix")} hint={t("plans.suffixTip")}>
          <Input value={String(suffix)} aria-label={t("plans.suffix")} onChange={(e) => void writeGroupFilter("save-as", "suffix", e.target.value)} />
        </PlanCard>
      </div>
    </div>
  );
}
