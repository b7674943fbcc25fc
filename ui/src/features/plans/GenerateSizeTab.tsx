// The Generate size tab: the sizes each image is also written at, and the resize quality.
import { Button, Dropdown, InputNumber, Select, Switch } from "antd";
import { ChevronDown, CircleX, Plus } from "lucide-react";
import { cloneElement, isValidElement, type ReactElement } from "react";
import { useTranslation } from "react-i18next";

import type { KeysBelow, MessageKey } from "../../i18n/keys";
import { PlanCard } from "./PlanCard";
import { readGroupFilter } from "./groupFilters";
import type { SizeRow } from "./planHelpers";
import { type TabProps, writeGroupFilter } from "./writeFilter";

export const STRATEGIES: { value: number; key: MessageKey }[] = [
  { value: 0, key: "plans.strategyFill" },
  { value: 1, key: "plans.strategyFit" },
  { value: 2, key: "plans.strategySmart" },
  { value: 3, key: "plans.strategyEntropy" },
];

export const sizePresets: {
  group: KeysBelow<"plans.preset.group.">;
  sizes: { key: KeysBelow<"plans.preset.">; width: number; height: number | null; strategy: number }[];
}[] = [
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
  const rawSizes = readGroupFilter(plan, "generate-size", "sizes");
  const sizes: SizeRow[] = Array.isArray(rawSizes) ? (rawSizes as SizeRow[]).map(sizeRowOf) : [];
  const highQuality = readGroupFilter(plan, "generate-size", "highQuality");
  const writeSizes = (next: SizeRow[]) => writeGroupFilter("generate-size", "sizes", next);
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
      <PlanCard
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
      </PlanCard>
      <PlanCard
        title={t("plans.highQualityResize")}
        hint={t("plans.highQualityResizeTip")}
        toggle={
          <Switch checked={highQuality} aria-label={t("plans.highQualityResize")} onChange={(v) => void writeGroupFilter("generate-size", "highQuality", v)} />
        }
      />
    </div>
  );
}
