// The Cutout tab: background removal and its model, with a warning while the program is missing.
import { Alert, Segmented, Switch } from "antd";
import { useTranslation } from "react-i18next";

import { useVisionEngineStore } from "../../stores/engineStores";
import { planActions } from "./planActions";
import { PlanCard } from "./PlanCard";
import { groupFilter, readGroupFilter } from "./groupFilters";
import { writePlanFilter } from "./planHelpers";
import { ToSettings } from "./ToSettings";
import type { TabProps } from "./writeFilter";

export function CutoutTab({ plan }: TabProps) {
  const { t } = useTranslation();
  const enable = readGroupFilter(plan, "cutout", "enable");
  const model = readGroupFilter(plan, "cutout", "model") === "birefnet" ? "birefnet" : "birefnet_lite";
  const infer = useVisionEngineStore((s) => s.infer);
  // Both filters in one update, the unchanged one at its current value.
  const write = (nextEnable: boolean, nextModel: string) =>
    planActions
      .updateActivePlan((p) =>
        writePlanFilter(
          writePlanFilter(p, "cutout", groupFilter("cutout", "enable", nextEnable)),
          "cutout",
          groupFilter("cutout", "model", nextModel),
        ),
      )
      .catch(() => {});
  return (
    <div className="plans-cards plans-save">
      <PlanCard
        title={t("plans.cutoutEnable")}
        hint={t("plans.cutoutTip")}
        toggle={<Switch checked={enable} aria-label={t("plans.cutoutEnable")} onChange={(v) => void write(v, model)} />}
      >
        <Segmented
          disabled={!enable}
          value={model}
          onChange={(value) => void write(enable, String(value))}
          options={[
            { value: "birefnet_lite", label: t("plans.cutoutLite") },
            { value: "birefnet", label: t("plans.cutoutGeneral") },
          ]}
        />
      </PlanCard>
      {enable && infer && !infer.found && (
        <Alert className="plans-engine-warning" type="warning" showIcon message={t("plans.needInfer")} action={<ToSettings />} />
      )}
    </div>
  );
}
