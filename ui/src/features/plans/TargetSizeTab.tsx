// The Target size tab: the size each output should stay under, and what may be given up for it.
import { Alert, InputNumber, Switch } from "antd";
import type { KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";

import type { MessageKey } from "../../i18n/keys";
import { PlanCard } from "./PlanCard";
import { type GroupFilterName, readGroupFilter } from "./groupFilters";
import { type TabProps, writeGroupFilter } from "./writeFilter";

export const targetSizePresets = [
  { label: "100KB", bytes: 102400 },
  { label: "200KB", bytes: 204800 },
  { label: "500KB", bytes: 512000 },
  { label: "1MB", bytes: 1048576 },
  { label: "2MB", bytes: 2097152 },
];

/** What may be given up to reach the size: the group's flags besides its own switch and size. */
type Factor = Exclude<GroupFilterName<"target-size">, "enabled" | "bytes">;
export const targetSizeFactors: { filter: Factor; label: MessageKey; tip: MessageKey }[] = [
  { filter: "allow_quality", label: "plans.targetSizeAllowQuality", tip: "plans.targetSizeAllowQualityTip" },
  { filter: "allow_strip_metadata", label: "plans.targetSizeAllowStripMetadata", tip: "plans.targetSizeAllowStripMetadataTip" },
  { filter: "allow_downscale", label: "plans.targetSizeAllowDownscale", tip: "plans.targetSizeAllowDownscaleTip" },
  { filter: "allow_reduce_frames", label: "plans.targetSizeAllowReduceFrames", tip: "plans.targetSizeAllowReduceFramesTip" },
];

export function TargetSizeTab({ plan }: TabProps) {
  const { t } = useTranslation();
  const enabled = readGroupFilter(plan, "target-size", "enabled");
  const bytes = readGroupFilter(plan, "target-size", "bytes");
  const kb = Math.min(51200, Math.max(1, Math.round(bytes / 1024)));
  const factors = targetSizeFactors.map((f) => ({ ...f, on: readGroupFilter(plan, "target-size", f.filter) }));
  const toggle = (filter: Factor, on: boolean) => {
    if (enabled) void writeGroupFilter("target-size", filter, !on);
  };
  const onKey = (event: KeyboardEvent, filter: Factor, on: boolean) => {
    if (event.key === " " || event.key === "Enter") {
      event.preventDefault();
      toggle(filter, on);
    }
  };
  return (
    <div className="plans-cards plans-save plans-target-size">
      <PlanCard
        title={t("plans.targetSizeEnable")}
        hint={t("plans.targetSizeBytesTip")}
        toggle={<Switch checked={enabled} aria-label={t("plans.targetSizeEnable")} onChange={(v) => void writeGroupFilter("target-size", "enabled", v)} />}
      >
        <div
          className={`plans-target-row${enabled ? "" : " is-disabled"}`}
          role="group"
          aria-label={t("plans.targetSize")}
          aria-disabled={!enabled || undefined}
        >
          <InputNumber
            style={{ width: 148 }}
            min={1}
            max={51200}
            controls={false}
            disabled={!enabled}
            value={kb}
            suffix="KB"
            aria-label={t("plans.targetSize")}
            onChange={(value) => {
              if (value === null || value === undefined) return;
              void writeGroupFilter("target-size", "bytes", Math.round(Number(value)) * 1024);
            }}
          />
          {targetSizePresets.map((preset) => (
            <button
              key={preset.label}
              type="button"
              disabled={!enabled}
              className={`pill-check${preset.bytes === bytes ? " pill-check-active" : ""}`}
              onClick={() => void writeGroupFilter("target-size", "bytes", preset.bytes)}
            >
              {preset.label}
            </button>
          ))}
        </div>
      </PlanCard>
      <PlanCard title={t("plans.targetSizeFactors")} hint={t("plans.targetSizeFactorsHint")} disabled={!enabled}>
        <div className="plans-target-factors">
          {factors.map((f) => (
            <div
              key={f.filter}
              role="checkbox"
              aria-checked={f.on}
              aria-disabled={!enabled}
              tabIndex={enabled ? 0 : -1}
              className={`plans-target-factor${f.on ? " is-on" : ""}`}
              onClick={() => toggle(f.filter, f.on)}
              onKeyDown={(e) => onKey(e, f.filter, f.on)}
            >
              <span className="plans-target-factor-box" aria-hidden>
                {f.on ? "✓" : ""}
              </span>
              <span className="plans-target-factor-text">
                <span className="plans-target-factor-label">{t(f.label)}</span>
                <span className="plans-target-factor-tip">{t(f.tip)}</span>
              </span>
            </div>
          ))}
        </div>
      </PlanCard>
      {enabled && factors.every((f) => !f.on) && <Alert type="warning" showIcon message={t("plans.targetSizeNoFactor")} />}
    </div>
  );
}
