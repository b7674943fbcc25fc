// The Upscale tab: off, 2x or 4x, with a warning while the upscaler is missing.
import { Alert, Segmented, Switch } from "antd";
import { useTranslation } from "react-i18next";

import { useVisionEngineStore } from "../../stores/engineStores";
import { PlanCard } from "./PlanCard";
import { readGroupFilter } from "./groupFilters";
import { ToSettings } from "./ToSettings";
import { type TabProps, writeGroupFilter } from "./writeFilter";

export function UpscaleTab({ plan }: TabProps) {
  const { t } = useTranslation();
  const stored = readGroupFilter(plan, "upscale", "scale");
  const on = stored === 2 || stored === 4;
  const realesrgan = useVisionEngineStore((s) => s.realesrgan);
  return (
    <div className="plans-cards plans-save">
      <PlanCard
        title={t("plans.upscaleEnable")}
        hint={t("plans.upscaleTip")}
        toggle={<Switch checked={on} aria-label={t("plans.upscaleEnable")} onChange={(v) => void writeGroupFilter("upscale", "scale", v ? 2 : 0)} />}
      >
        <Segmented
          block={false}
          disabled={!on}
          value={on ? stored : 2}
          onChange={(value) => void writeGroupFilter("upscale", "scale", value)}
          options={[
            { value: 2, label: t("plans.upscale2x") },
            { value: 4, label: t("plans.upscale4x") },
          ]}
        />
      </PlanCard>
      {on && realesrgan && !realesrgan.found && (
        <Alert className="plans-engine-warning" type="warning" showIcon message={t("plans.needRealesrgan")} action={<ToSettings />} />
      )}
    </div>
  );
}
