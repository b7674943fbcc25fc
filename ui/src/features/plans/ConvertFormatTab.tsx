// The first tab of the plans dialog: compression on or off, the output format, the encoder
// fields of each format (drawn from the format table), the SVG density and the PDF preset.
import { Alert, Button, InputNumber, Select, Slider, Switch } from "antd";
import { Check } from "lucide-react";
import { type ReactElement, useState } from "react";
import type { TFunction } from "i18next";
import { useTranslation } from "react-i18next";

import { type MessageKey, runtimeKeys } from "../../i18n/keys";
import { useGhostscriptStatusStore, useVipsStatusStore } from "../../stores/engineStores";
import { useNavStore } from "../../stores/navStore";
import { keyFor, vipsOfferLook, type LookKeys, useMacTexts } from "../../lib/hintLook";
import { formatDefs, type FieldDef, type FormatDef } from "./formatTable";
import { PlanCard } from "./PlanCard";
import { type TabProps, writeFilter, writeGroupFilter } from "./writeFilter";
import { changeKeep, readKeep, writeKeep } from "./keepValue";
import { readGroupFilter } from "./groupFilters";
import { readPlanFilter } from "./planHelpers";
import { ToSettings } from "./ToSettings";
import type { Plan } from "./planTypes";

const GROUP = "convert-format" as const;
const SVG = "svg";
const PDF = "pdf";
const PDF_PRESETS = ["screen", "ebook", "printer", "prepress"] as const;
const SVG_DPIS = [72, 144, 288];
const NEED_VIPS: LookKeys = {
  mac: "plans.needVipsMac",
  win: "plans.needVipsBuiltIn",
  linux: "plans.needVipsLinux",
};

/** The label of a field or option of the format table: its `labelKey` is the part after
 *  "plans.fields." (a test checks that every one names a key). */
function fieldLabel(t: TFunction, labelKey: string | undefined): string {
  return runtimeKeys(t)(`plans.fields.${labelKey}`);
}

export function fieldDefault(field: FieldDef): unknown {
  if (field.argsType === "bool") return field.defaultValue === "1";
  if (field.argsType === "int") return Number(field.defaultValue);
  return field.defaultValue;
}

/** The binding every field control uses: its filter name, value and commit. */
export function useFormatField(plan: Plan, format: FormatDef, field: FieldDef) {
  const name = `${format.optionPrefix}.${field.key}`;
  const value = readPlanFilter<unknown>(plan, GROUP, name, fieldDefault(field));
  const commit = (next: unknown) => writeFilter(GROUP, name, field.argsType, next);
  return { name, value, commit };
}

/** The panel a target opens: its own format, or WebP for "originType" and unknown entries. */
export function entryForTarget(target: string): string {
  return target === "originType" ? "webp" : target;
}

function NumericControl({ field, value, disabled, commit, label }: { field: FieldDef; value: unknown; disabled: boolean; commit(v: unknown): void; label: string }) {
  const stored = Number(value);
  const [shown, setShown] = useState<number>(stored);
  // The shown value follows the stored one whenever that changes (a drag shows its own value).
  const [base, setBase] = useState<number>(stored);
  if (base !== stored) {
    setBase(stored);
    setShown(stored);
  }
  const input = (
    <InputNumber
      className="plans-param-num"
      min={field.min}
      max={field.max}
      controls={false}
      disabled={disabled}
      value={shown}
      aria-label={label}
      onChange={(next) => {
        if (next === null || next === undefined || Number.isNaN(Number(next))) return;
        setShown(Number(next));
        commit(Math.round(Number(next)));
      }}
    />
  );
  if (field.control !== "slider") return input;
  return (
    <div className="plans-param-slider">
      <Slider
        min={field.min}
        max={field.max}
        step={1}
        disabled={disabled}
        value={shown}
        ariaLabelForHandle={label}
        tooltip={{ open: false }}
        onChange={(next: number) => setShown(next)}
        onChangeComplete={(next: number) => commit(next)}
      />
      {input}
    </div>
  );
}

function FieldControl({ plan, format, field, disabled, label }: { plan: Plan; format: FormatDef; field: FieldDef; disabled: boolean; label: string }) {
  const { t } = useTranslation();
  const { value, commit } = useFormatField(plan, format, field);
  if (field.control === "select") {
    return (
      <Select
        className="plans-param-select"
        disabled={disabled}
        value={String(value)}
        aria-label={label}
        onChange={(next: string) => void commit(next)}
        options={(field.options ?? []).map((o) => ({ value: o.value, label: o.labelKey ? fieldLabel(t, o.labelKey) : o.label }))}
      />
    );
  }
  if (field.control === "select-multiple") {
    const selection = readKeep(String(value));
    return (
      <Select
        className="plans-param-select"
        mode="multiple"
        disabled={disabled}
        value={selection}
        aria-label={label}
        onChange={(next: string[]) => void commit(writeKeep(changeKeep(selection, next)))}
        options={(field.options ?? []).map((o) => ({ value: o.value, label: o.labelKey ? fieldLabel(t, o.labelKey) : o.label }))}
      />
    );
  }
  return <NumericControl field={field} value={value} disabled={disabled} commit={(v) => void commit(v)} label={label} />;
}

function Pill({ plan, format, field, disabled }: { plan: Plan; format: FormatDef; field: FieldDef; disabled: boolean }) {
  const { t } = useTranslation();
  const { value, commit } = useFormatField(plan, format, field);
  const on = value === true;
  return (
    <button
      type="button"
      disabled={disabled}
      aria-pressed={on}
      className={`pill-check pill-check-format${on ? " pill-check-active" : ""}`}
      onClick={() => void commit(!on)}
    >
      {on && <Check size={13} aria-hidden />}
      {fieldLabel(t, field.labelKey)}
    </button>
  );
}

const PAIRS: Record<string, { title: MessageKey; unit: MessageKey; cells: [MessageKey, MessageKey] }> = {
  tile: { title: "plans.group.tile", unit: "plans.unitPx", cells: ["plans.width", "plans.height"] },
  res: { title: "plans.group.resolution", unit: "plans.unitPxMm", cells: ["plans.horizontal", "plans.vertical"] },
};

function FormatPanel({ plan, format, disabled }: { plan: Plan; format: FormatDef; disabled: boolean }) {
  const { t } = useTranslation();
  const shown = format.fields.filter((f) => !f.hidden);
  const flags = shown.filter((f) => f.control === "checkbox");
  const others = shown.filter((f) => f.control !== "checkbox");
  const blocks: ReactElement[] = [];
  for (let i = 0; i < others.length; i++) {
    const field = others[i];
    const next = others[i + 1];
    if (field.pair && next?.pair === field.pair) {
      const pair = PAIRS[field.pair];
      blocks.push(
        <div className="plans-param-block" key={field.key}>
          <div className="plans-param-title">
            {t(pair.title)} <span className="plans-param-unit">({t(pair.unit)})</span>
          </div>
          <div className="plans-param-pair">
            {[field, next].map((f, cell) => (
              <label key={f.key} className="plans-param-cell">
                <span>{t(pair.cells[cell])}</span>
                <FieldControl plan={plan} format={format} field={f} disabled={disabled} label={t(pair.cells[cell])} />
              </label>
            ))}
          </div>
        </div>,
      );
      i++;
      continue;
    }
    const label = fieldLabel(t, field.labelKey);
    blocks.push(
      <div className="plans-param-block" key={field.key}>
        <div className="plans-param-title">{label}</div>
        <FieldControl plan={plan} format={format} field={field} disabled={disabled} label={label} />
      </div>,
    );
  }
  return (
    <div className="plans-param-panel" data-testid={`plans-panel-${format.value}`}>
      {blocks}
      {flags.length > 0 && (
        <div className="plans-param-block">
          <div className="plans-param-title">{t("plans.group.options")}</div>
          <div className="plans-pills">
            {flags.map((f) => (
              <Pill key={f.key} plan={plan} format={format} field={f} disabled={disabled} />
            ))}
          </div>
        </div>
      )}
    </div>
  );
}

export function ConvertFormatTab({ plan }: TabProps) {
  const { t } = useTranslation();
  // Which texts: the system's, whatever look the frame wears.
  const isMac = useMacTexts();
  const formats = formatDefs();
  const vips = useVipsStatusStore((s) => s.status);
  const gs = useGhostscriptStatusStore((s) => s.status);
  const enable = readGroupFilter(plan, GROUP, "enable");
  const target = String(readGroupFilter(plan, GROUP, "target"));
  const svgDpi = readGroupFilter(plan, GROUP, "svgDPI");
  const pdfPreset = String(readGroupFilter(plan, GROUP, "pdfPreset"));
  const [entry, setEntry] = useState(() => entryForTarget(target));
  // A change of target selects its panel again.
  const [entryTarget, setEntryTarget] = useState(target);
  if (entryTarget !== target) {
    setEntryTarget(target);
    setEntry(entryForTarget(target));
  }

  const vipsMissing = vips !== null && vips.found === false;
  const gsMissing = gs !== null && gs.found === false;
  const fieldsOff = !enable || vipsMissing;
  const panelFormat = formats.find((f) => f.value === entry) ?? formats.find((f) => f.value === "webp")!;

  const navItems = [
    ...formats.map((f) => ({ key: f.value, label: f.label, disabled: !enable || (target !== "originType" && target !== f.value) })),
    { key: SVG, label: "SVG", disabled: !enable },
    { key: PDF, label: "PDF", disabled: !enable },
  ];

  return (
    <div className="plans-cards plans-save plans-convert">
      <PlanCard
        title={t("plans.convertEnable")}
        hint={t("plans.convertTip")}
        toggle={<Switch checked={enable} aria-label={t("plans.convertEnable")} onChange={(v) => void writeGroupFilter(GROUP, "enable", v)} />}
      />
      {vipsMissing && (
        <Alert
          type="warning"
          showIcon
          message={t(keyFor(NEED_VIPS, vipsOfferLook(isMac, vips?.bundled)))}
          action={
            <Button size="small" onClick={() => useNavStore.getState().openOnboarding()}>
              {t("plans.toSettings")}
            </Button>
          }
        />
      )}
      <div className={`plans-card plans-card-body${enable ? "" : " is-disabled"}`} aria-disabled={!enable || undefined} role="group">
        <div className="plans-target-row">
          <span className="plans-card-title">{t("plans.targetFormat")}</span>
          <Select
            className="plans-target-select"
            data-testid="plans-target"
            aria-label={t("plans.targetFormat")}
            disabled={!enable}
            value={target}
            style={{ width: 260 }}
            onChange={(value: string) => void writeGroupFilter(GROUP, "target", value)}
            options={[
              { value: "originType", label: t("plans.fields.originType") },
              ...formats.map((f) => ({ value: f.value, label: f.label })),
            ]}
          />
        </div>
        <div className="plans-format-split">
          <nav className="plans-format-nav">
            {navItems.map((item) => (
              <button
                key={item.key}
                type="button"
                disabled={item.disabled}
                aria-current={entry === item.key ? "page" : undefined}
                className={`plans-format-nav-item${entry === item.key ? " plans-format-nav-item-active" : ""}`}
                onClick={() => setEntry(item.key)}
              >
                {item.label}
              </button>
            ))}
          </nav>
          <div className="plans-format-body">
            {entry === SVG ? (
              <div className="plans-param-panel">
                <div className="plans-param-title">{t("plans.svgDpi")}</div>
                <Select
                  disabled={fieldsOff}
                  aria-label={t("plans.svgDpi")}
                  value={svgDpi}
                  style={{ width: 160 }}
                  onChange={(value: number) => void writeGroupFilter(GROUP, "svgDPI", value)}
                  options={SVG_DPIS.map((dpi) => ({ value: dpi, label: `${dpi} dpi` }))}
                />
                <div className="plans-card-hint">{t("plans.svgDpiTip")}</div>
              </div>
            ) : entry === PDF ? (
              <div className="plans-param-panel">
                {gsMissing && (
                  <Alert
                    type="warning"
                    showIcon
                    message={t("plans.needGs")}
                    action={<ToSettings />}
                  />
                )}
                <div className="plans-param-title">{t("plans.pdfPreset")}</div>
                <Select
                  disabled={!enable}
                  aria-label={t("plans.pdfPreset")}
                  value={pdfPreset}
                  style={{ width: 280 }}
                  onChange={(value: string) => void writeGroupFilter(GROUP, "pdfPreset", value)}
                  options={PDF_PRESETS.map((p) => ({ value: p, label: t(`plans.pdfPreset.${p}`) }))}
                />
                <div className="plans-card-hint">{t("plans.pdfPresetTip")}</div>
              </div>
            ) : (
              <FormatPanel plan={plan} format={panelFormat} disabled={fieldsOff} />
            )}
          </div>
        </div>
      </div>
    </div>
  );
}
