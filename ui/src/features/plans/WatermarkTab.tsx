// The Watermark tab: the image, its place in a three-by-three grid, margin, scale and opacity.
import { Input, InputNumber, Slider, Switch } from "antd";
import { ImagePlus } from "lucide-react";
import { useTranslation } from "react-i18next";

import { importFilesDialog } from "../../lib/commands";
import { logger } from "../../lib/logger";
import { PlanCard } from "./PlanCard";
import { type GroupFilterName, readGroupFilter } from "./groupFilters";
import { type TabProps, writeGroupFilter } from "./writeFilter";

export function WatermarkTab({ plan }: TabProps) {
  const { t } = useTranslation();
  const read = <F extends GroupFilterName<"watermark">>(name: F) => readGroupFilter(plan, "watermark", name);
  const enable = read("enable");
  const imagePath = read("imagePath");
  const gravity = read("gravity");
  const margin = read("margin");
  const scale = read("scale");
  const opacity = read("opacity");
  const pick = () => {
    if (!enable) return;
    importFilesDialog().then(
      (paths) => {
        if (paths.length > 0) void writeGroupFilter("watermark", "imagePath", paths[0]);
      },
      (error: unknown) => logger.error("pick watermark image failed:", error),
    );
  };
  return (
    <div className="plans-cards plans-save">
      <PlanCard
        title={t("plans.watermarkEnable")}
        hint={t("plans.watermarkImageTip")}
        toggle={<Switch checked={enable} aria-label={t("plans.watermarkEnable")} onChange={(v) => void writeGroupFilter("watermark", "enable", v)} />}
      >
        <Input
          value={String(imagePath)}
          disabled={!enable}
          aria-label={t("plans.watermarkImageTip")}
          onChange={(e) => void writeGroupFilter("watermark", "imagePath", e.target.value)}
          suffix={<ImagePlus size={16} className={`plans-input-icon${enable ? "" : " is-off"}`} onClick={pick} role="button" />}
        />
      </PlanCard>
      <PlanCard title={t("plans.watermarkPosition")} disabled={!enable}>
        <div className="plans-watermark-layout">
          <div className="plans-gravity-grid" role="radiogroup" aria-label={t("plans.watermarkPosition")}>
            {Array.from({ length: 9 }, (_, n) => (
              <button
                key={n}
                type="button"
                role="radio"
                aria-checked={gravity === n}
                aria-label={String(n)}
                className={`plans-gravity-cell${gravity === n ? " plans-gravity-cell-active" : ""}`}
                disabled={!enable}
                onClick={() => void writeGroupFilter("watermark", "gravity", n)}
              />
            ))}
          </div>
          <div className="plans-watermark-params">
            <div className="plans-field-row">
              <label className="plans-field">
                <span className="plans-field-title">{t("plans.watermarkMargin")}</span>
                <InputNumber min={0} max={1000} controls={false} disabled={!enable} value={margin} onChange={(v) => void writeGroupFilter("watermark", "margin", v ?? 0)} />
                <span className="plans-card-hint">{t("plans.watermarkMarginTip")}</span>
              </label>
              <label className="plans-field">
                <span className="plans-field-title">{t("plans.watermarkScale")}</span>
                <InputNumber min={1} max={100} controls={false} disabled={!enable} value={scale} onChange={(v) => void writeGroupFilter("watermark", "scale", v ?? 1)} />
                <span className="plans-card-hint">{t("plans.watermarkScaleTip")}</span>
              </label>
            </div>
            <div className="plans-field">
              <span className="plans-field-title">{t("plans.watermarkOpacity")}</span>
              <Slider min={0} max={100} disabled={!enable} value={opacity} ariaLabelForHandle={t("plans.watermarkOpacity")} onChange={(v: number) => void writeGroupFilter("watermark", "opacity", v)} />
            </div>
          </div>
        </div>
      </PlanCard>
    </div>
  );
}
