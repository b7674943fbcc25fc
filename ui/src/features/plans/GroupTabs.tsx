// Six tabs of the plans dialog, one group of the active plan each. They hold no state: every
// value comes from the plan at each render and every change is written into it at once.
import { Alert, Button, Dropdown, Input, InputNumber, Segmented, Select, Slider, Switch } from "antd";
import { ChevronDown, CircleX, FolderOpen, ImagePlus, Plus } from "lucide-react";
import { cloneElement, isValidElement, type KeyboardEvent, type ReactElement, type ReactNode } from "react";
import { useTranslation } from "react-i18next";

import { importFilesDialog, pickOutDirDialog } from "../../lib/commands";
import { logger } from "../../lib/logger";
import { useVisionEngineStore } from "../../stores/engineStores";
import { useNavStore } from "../../stores/navStore";
import { planActions } from "./planActions";
import { planFilter, readPlanFilter, type SizeRow, writePlanFilter, type ArgsType } from "./planHelpers";
import type { Plan } from "./planTypes";

export interface TabProps {
  plan: Plan;
}

/** One write of one filter of one group: one plan update, saved at once. */
export function writeFilter(group: string, name: string, argsType: ArgsType, value: unknown): Promise<void> {
  return planActions
    .updateActivePlan((plan) => writePlanFilter(plan, group, planFilter(name, argsType, value)))
    .catch(() => {
      // Shown by the settings store; the change stays in the record.
    });
}

export function Card({
  title,
  hint,
  toggle,
  disabled,
  children,
  footer,
}: {
  title: ReactNode;
  hint?: ReactNode;
  toggle?: ReactNode;
  disabled?: boolean;
  children?: ReactNode;
  footer?: ReactNode;
}) {
  return (
    <section className={`plans-card${disabled ? " is-disabled" : ""}`}>
      <div className="plans-card-head-row">
        <div>
          <div className="plans-card-title">{title}</div>
          {hint && <div className="plans-card-hint">{hint}</div>}
        </div>
        {toggle && <div className="plans-save-switch">{toggle}</div>}
      </div>
      {children && <div className="plans-card-content">{children}</div>}
      {footer && <div className="plans-card-footer">{footer}</div>}
    </section>
  );
}

function ToSettings() {
  const { t } = useTranslation();
  return (
    <Button
      size="small"
      onClick={() => {
        useNavStore.getState().setSettingsTab("plugin");
        useNavStore.getState().setActiveNav("settings");
      }}
    >
      {t("plans.toSettings")}
    </Button>
  );
}

export const STRATEGIES = [
  { value: 0, key: "plans.strategyFill" },
  { value: 1, key: "plans.strategyFit" },
  { value: 2, key: "plans.strategySmart" },
  { value: 3, key: "plans.strategyEntropy" },
];

export const sizePresets: { group: string; sizes: { key: string; width: number; height: number | null; strategy: number }[] }[] = [
  {
    group: "web",
    sizes: [
      { key: "thumb", width: 150, height: 150, strategy: 0 },
      { key: "card", width: 400, height: 300, strategy: 0 },
      { key: "banner", width: 1200, height: 630, strategy: 0 },
      { key: "contentWide", width: 1920, height: null, strategy: 1 },
    ],
  },
  {
    group: "social",
    sizes: [
      { key: "square", width: 1080, height: 1080, strategy: 0 },
      { key: "cover", width: 1200, height: 630, strategy: 0 },
      { key: "story", width: 1080, height: 1920, strategy: 0 },
    ],
  },
  {
    group: "retina",
    sizes: [
      { key: "dpr1", width: 750, height: null, strategy: 1 },
      { key: "dpr2", width: 1500, height: null, strategy: 1 },
      { key: "dpr3", width: 2250, height: null, strategy: 1 },
    ],
  },
  {
    group: "idPrint",
    sizes: [
      { key: "id1", width: 295, height: 413, strategy: 0 },
      { key: "id2", width: 413, height: 579, strategy: 0 },
    ],
  },
];

const sizeRowOf = (row: SizeRow): SizeRow => ({
  width: row.width ?? null,
  height: row.height ?? null,
  strategy: row.strategy ?? 0,
});

export function GenerateSizeTab({ plan }: TabProps) {
  const { t } = useTranslation();
  const rawSizes = readPlanFilter<unknown>(plan, "generate-size", "sizes", []);
  const sizes: SizeRow[] = Array.isArray(rawSizes) ? (rawSizes as SizeRow[]).map(sizeRowOf) : [];
  const highQuality = readPlanFilter(plan, "generate-size", "highQuality", true);
  const writeSizes = (next: SizeRow[]) => writeFilter("generate-size", "sizes", "json", next);
  const edit = (index: number, patch: Partial<SizeRow>) =>
    writeSizes(sizes.map((row, i) => (i === index ? { ...row, ...patch } : row)));

  const menu = {
    items: sizePresets.map((group) => ({
      type: "group" as const,
      key: group.group,
      label: t(`plans.preset.group.${group.group}`),
      children: group.sizes.map((size) => ({
        key: size.key,
        label: `${t(`plans.preset.${size.key}`)} · ${size.height ? `${size.width}×${size.height}` : `${size.width}w`}`,
      })),
    })),
    onClick: ({ key }: { key: string }) => {
      const preset = sizePresets.flatMap((g) => g.sizes).find((s) => s.key === key);
      if (preset) void writeSizes([...sizes, { width: preset.width, height: preset.height, strategy: preset.strategy }]);
    },
    style: { maxHeight: "min(420px, 55vh)", overflowY: "auto" as const },
  };

  return (
    <div className="plans-cards plans-size">
      <Card
        title={t("plans.resizing")}
        hint={t("plans.resizeTip")}
        toggle={
          <Dropdown.Button
            type="primary"
            menu={menu}
            placement="bottomRight"
            trigger={["click"]}
            icon={<ChevronDown size={14} />}
            // The arrow opens the list of ready-made sizes.
            buttonsRender={([add, more]) => [add, isValidElement(more) ? cloneElement(more as ReactElement<{ "aria-label"?: string }>, { "aria-label": t("plans.generateSize") }) : more]}
            onClick={() => void writeSizes([...sizes, { width: null, height: null, strategy: 0 }])}
          >
            <Plus size={14} /> {t("plans.addSize")}
          </Dropdown.Button>
        }
      >
        {sizes.length > 0 && (
          <div className="plans-size-list">
            {sizes.map((row, index) => (
              <div className="plans-size-row" key={index}>
                <InputNumber
                  min={1}
                  placeholder={t("plans.width")}
                  aria-label={t("plans.width")}
                  value={row.width ?? null}
                  onChange={(value) => void edit(index, { width: value ?? null })}
                />
                <InputNumber
                  min={1}
                  placeholder={t("plans.height")}
                  aria-label={t("plans.height")}
                  value={row.height ?? null}
                  onChange={(value) => void edit(index, { height: value ?? null })}
                />
                <Select
                  aria-label={t("plans.sizeStrategy")}
                  value={row.strategy}
                  onChange={(value: number) => void edit(index, { strategy: value })}
                  options={STRATEGIES.map((s) => ({ value: s.value, label: t(s.key) }))}
                  style={{ minWidth: 140 }}
                />
                <Button
                  type="text"
                  aria-label={t("plans.deleteSize")}
                  icon={<CircleX size={16} />}
                  onClick={() => void writeSizes(sizes.filter((_, i) => i !== index))}
                />
              </div>
            ))}
          </div>
        )}
      </Card>
      <Card
        title={t("plans.highQualityResize")}
        hint={t("plans.highQualityResizeTip")}
        toggle={
          <Switch checked={highQuality} aria-label={t("plans.highQualityResize")} onChange={(v) => void writeFilter("generate-size", "highQuality", "bool", v)} />
        }
      />
    </div>
  );
}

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
      <Card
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
      </Card>
      <div className="plans-card-row">
        <Card title={t("plans.prefix")} hint={t("plans.prefixTip")}>
          <Input value={String(prefix)} aria-label={t("plans.prefix")} onChange={(e) => void writeFilter("save-as", "prefix", "string", e.target.value)} />
        </Card>
        <Card title={t("plans.suffix")} hint={t("plans.suffixTip")}>
          <Input value={String(suffix)} aria-label={t("plans.suffix")} onChange={(e) => void writeFilter("save-as", "suffix", "string", e.target.value)} />
        </Card>
      </div>
    </div>
  );
}

export function UpscaleTab({ plan }: TabProps) {
  const { t } = useTranslation();
  const stored = readPlanFilter(plan, "upscale", "scale", 0);
  const on = stored === 2 || stored === 4;
  const realesrgan = useVisionEngineStore((s) => s.realesrgan);
  return (
    <div className="plans-cards plans-save">
      <Card
        title={t("plans.upscaleEnable")}
        hint={t("plans.upscaleTip")}
        toggle={<Switch checked={on} aria-label={t("plans.upscaleEnable")} onChange={(v) => void writeFilter("upscale", "scale", "int", v ? 2 : 0)} />}
      >
        <Segmented
          block={false}
          disabled={!on}
          value={on ? stored : 2}
          onChange={(value) => void writeFilter("upscale", "scale", "int", value)}
          options={[
            { value: 2, label: t("plans.upscale2x") },
            { value: 4, label: t("plans.upscale4x") },
          ]}
        />
      </Card>
      {on && realesrgan && !realesrgan.found && (
        <Alert className="plans-engine-warning" type="warning" showIcon message={t("plans.needRealesrgan")} action={<ToSettings />} />
      )}
    </div>
  );
}

export function CutoutTab({ plan }: TabProps) {
  const { t } = useTranslation();
  const enable = readPlanFilter(plan, "cutout", "enable", false);
  const model = readPlanFilter(plan, "cutout", "model", "birefnet_lite") === "birefnet" ? "birefnet" : "birefnet_lite";
  const infer = useVisionEngineStore((s) => s.infer);
  // Both filters in one update, the unchanged one at its current value.
  const write = (nextEnable: boolean, nextModel: string) =>
    planActions
      .updateActivePlan((p) =>
        writePlanFilter(
          writePlanFilter(p, "cutout", planFilter("enable", "bool", nextEnable)),
          "cutout",
          planFilter("model", "string", nextModel),
        ),
      )
      .catch(() => {});
  return (
    <div className="plans-cards plans-save">
      <Card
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
      </Card>
      {enable && infer && !infer.found && (
        <Alert className="plans-engine-warning" type="warning" showIcon message={t("plans.needInfer")} action={<ToSettings />} />
      )}
    </div>
  );
}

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
      <Card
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
      </Card>
      <Card title={t("plans.watermarkPosition")} disabled={!enable}>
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
                tabIndex={enable ? 0 : -1}
                onClick={() => void writeFilter("watermark", "gravity", "int", n)}
              />
            ))}
          </div>
          <div className="plans-watermark-params">
            <div className="plans-field-row">
              <label className="plans-field">
                <span className="plans-field-title">{t("plans.watermarkMargin")}</span>
                <InputNumber min={0} max={1000} controls={false} value={margin} onChange={(v) => void writeFilter("watermark", "margin", "int", v ?? 0)} />
                <span className="plans-card-hint">{t("plans.watermarkMarginTip")}</span>
              </label>
              <label className="plans-field">
                <span className="plans-field-title">{t("plans.watermarkScale")}</span>
                <InputNumber min={1} max={100} controls={false} value={scale} onChange={(v) => void writeFilter("watermark", "scale", "int", v ?? 1)} />
                <span className="plans-card-hint">{t("plans.watermarkScaleTip")}</span>
              </label>
            </div>
            <div className="plans-field">
              <span className="plans-field-title">{t("plans.watermarkOpacity")}</span>
              <Slider min={0} max={100} value={opacity} ariaLabelForHandle={t("plans.watermarkOpacity")} onChange={(v: number) => void writeFilter("watermark", "opacity", "int", v)} />
            </div>
          </div>
        </div>
      </Card>
    </div>
  );
}

export const targetSizePresets = [
  { label: "100KB", bytes: 102400 },
  { label: "200KB", bytes: 204800 },
  { label: "500KB", bytes: 512000 },
  { label: "1MB", bytes: 1048576 },
  { label: "2MB", bytes: 2097152 },
];

export const targetSizeFactors = [
  { filter: "allow_quality", label: "plans.targetSizeAllowQuality", tip: "plans.targetSizeAllowQualityTip", fallback: true },
  { filter: "allow_strip_metadata", label: "plans.targetSizeAllowStripMetadata", tip: "plans.targetSizeAllowStripMetadataTip", fallback: true },
  { filter: "allow_downscale", label: "plans.targetSizeAllowDownscale", tip: "plans.targetSizeAllowDownscaleTip", fallback: false },
  { filter: "allow_reduce_frames", label: "plans.targetSizeAllowReduceFrames", tip: "plans.targetSizeAllowReduceFramesTip", fallback: false },
];

export function TargetSizeTab({ plan }: TabProps) {
  const { t } = useTranslation();
  const enabled = readPlanFilter(plan, "target-size", "enabled", false);
  const bytes = readPlanFilter(plan, "target-size", "bytes", 204800);
  const kb = Math.min(51200, Math.max(1, Math.round(bytes / 1024)));
  const factors = targetSizeFactors.map((f) => ({ ...f, on: readPlanFilter(plan, "target-size", f.filter, f.fallback) }));
  const toggle = (filter: string, on: boolean) => {
    if (enabled) void writeFilter("target-size", filter, "bool", !on);
  };
  const onKey = (event: KeyboardEvent, filter: string, on: boolean) => {
    if (event.key === " " || event.key === "Enter") {
      event.preventDefault();
      toggle(filter, on);
    }
  };
  return (
    <div className="plans-cards plans-save plans-target-size">
      <Card
        title={t("plans.targetSizeEnable")}
        hint={t("plans.targetSizeBytesTip")}
        toggle={<Switch checked={enabled} aria-label={t("plans.targetSizeEnable")} onChange={(v) => void writeFilter("target-size", "enabled", "bool", v)} />}
      >
        <div className={`plans-target-row${enabled ? "" : " is-disabled"}`}>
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
              void writeFilter("target-size", "bytes", "int", Math.round(Number(value)) * 1024);
            }}
          />
          {targetSizePresets.map((preset) => (
            <button
              key={preset.label}
              type="button"
              disabled={!enabled}
              className={`pill-check${preset.bytes === bytes ? " pill-check-active" : ""}`}
              onClick={() => void writeFilter("target-size", "bytes", "int", preset.bytes)}
            >
              {preset.label}
            </button>
          ))}
        </div>
      </Card>
      <Card title={t("plans.targetSizeFactors")} hint={t("plans.targetSizeFactorsHint")} disabled={!enabled}>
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
      </Card>
      {enabled && factors.every((f) => !f.on) && <Alert type="warning" showIcon message={t("plans.targetSizeNoFactor")} />}
    </div>
  );
}
