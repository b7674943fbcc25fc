// The Watermark tab: the image, its place in a three-by-three grid, margin, scale and opacity.
import { Input, InputNumber, Slider, Switch } from "antd";
import { ImagePlus } from "lucide-react";
import { useTranslation } from "react-i18next";

import { importFilesDialog } from "../../lib/commands";
import { logger } from "../../lib/logger";
import { PlanCard } from "./PlanCard";
import { readPlanFilter } from "./planHelpers";
import { type TabProps, writeFilter } from "./writeFilter";

export function WatermarkTab({ plan }: TabProps) {
  const { t } = useTranslation();
  const read = <T,>(name: string, fallback: T) => readPlanFilter(plan, "watermark", name, fallback);
  const enable = read("enable", false);
  const imagePath = read("imagePath", "");
  const gravity = read("gravity", 8);
  const margin = read("margin", 20);
  const scale = read("scale", 20);
  const opacity = read("opacity", 100);
  const pick = () => {
    if (!enable) return;
    importFilesDialog().then(
      (paths) => {
        if (paths.length > 0) void writeFilter("watermark", "imagePath", "string", paths[0]);
      },
      (error: unknown) => logger.error("pick watermark image failed:", error),
    );
  };
  return (
    <div className="plans-cards plans-save">
      <PlanCard
        title={t("plans.watermarkEnable")}
        hint={t("plans.watermarkImageTip")}
        toggle={<Switch checked={enable} aria-label={t("plans.watermarkEnable")} onChange={(v) => void writeFilter("watermark", "enable", "bool", v)} />}
      >
        <Input
          value={String(imagePath)}
          disabled={!enable}
          aria-label={t("plans.watermarkImageTip")}
          onChange={(e) => void writeFilter("watermark", "imagePath", "string", e.target.value)}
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
                onClick={() => void writeFilter("watermark", "gravity", "int", n)}
              />
            ))}
          </div>
          <div className="plans-watermark-params">
            <div className="plans-field-row">
              <label className="plans-field">
                <span className="plans-field-title">{t("plans.watermarkMargin")}</span>
                <InputNumber min={0} max={1000} controls={false} disabled={!enable} value={margin} onChange={(v) => void writeFilter("watermark", "margin", "int", v ?? 0)} />
                <span className="plans-card-hint">{t("plans.watermarkMarginTip")}</span>
              </label>
              <label className="plans-field">
                <span className="plans-field-title">{t("plans.watermarkScale")}</span>
                <InputNumber min={1} max={100} controls={false} disabled={!enable} value={scale} onChange={(v) => void writeFilter("watermark", "scale", "int", v ?? 1)} />
                <span className="plans-card-hint">{t("plans.watermarkScaleTip")}</span>
              </label>
            </div>
            <div className="plans-field">
              <span className="plans-field-title">{t("plans.watermarkOpacity")}</span>
              <Slider min={0} max={100} disabled={!enable} value={opacity} ariaLabelForHandle={t("plans.watermarkOpacity")} onChange={(v: number) => void writeFilter("watermark", "opacity", "int", v)} />
            </div>
          </div>
        </div>
      </PlanCard>
    </div>
  );
}
