// Reading, writing and applying plan parameters. A plan is never changed in place: every write
// gives a new plan, so the settings store can swap whole records.
import type { Plan, PlanFilter, PlanGroup } from "./planTypes";

export type ArgsType = PlanFilter["argsType"];

/** The filter-name prefix of each format's encoder fields and the settings record it fills. */
export const optionPrefixToSettingsKey: Readonly<Record<string, string>> = {
  jpgOption: "jpg_option",
  pngOption: "png_option",
  webpOption: "webp_option",
  avifOption: "avif_option",
  gifOption: "gif_option",
  heifOption: "heif_option",
  jp2kOption: "jp2k_option",
  jxlOption: "jxl_option",
  tiffOption: "tiff_option",
};

/** Writes a value into a filter's args text, by the filter's argsType. */
export function encodePlanArgs(value: unknown, argsType: string): string {
  switch (argsType) {
    case "bool":
      return value ? "1" : "0";
    case "int":
      return value === undefined || value === null ? "0" : String(value);
    case "json":
      return value === undefined ? "null" : JSON.stringify(value);
    default:
      return value === undefined || value === null ? "" : String(value);
  }
}

function decodeArgs<T>(filter: PlanFilter, fallback: T): unknown {
  switch (filter.argsType) {
    case "bool":
      return filter.args === "1";
    case "int":
      return Number(filter.args);
    case "json":
      try {
        return JSON.parse(filter.args);
      } catch {
        return fallback;
      }
    default:
      return filter.args;
  }
}

function findGroup(plan: Plan, groupName: string): PlanGroup | undefined {
  return (plan.groups ?? []).find((g) => g.name === groupName);
}

/** A literal fallback's general type: reading with 0 as fallback gives a number. */
export type Widen<T> = T extends string ? string : T extends number ? number : T extends boolean ? boolean : T;

/** The value of one filter decoded by its own argsType, or `fallback` when it is missing. */
export function readPlanFilter<T>(plan: Plan, groupName: string, filterName: string, fallback: T): Widen<T> {
  const filter = findGroup(plan, groupName)?.filters?.find((f) => f.name === filterName);
  if (!filter) return fallback as Widen<T>;
  return decodeArgs(filter, fallback) as Widen<T>;
}

/** A copy of `plan` in which the named group holds `filter` (replaced or appended). */
export function writePlanFilter(plan: Plan, groupName: string, filter: PlanFilter): Plan {
  const groups = plan.groups ?? [];
  const index = groups.findIndex((g) => g.name === groupName);
  if (index < 0) {
    return { ...plan, groups: [...groups, { enable: true, name: groupName, filters: [filter] }] };
  }
  const group = groups[index];
  const filters = group.filters ?? [];
  const at = filters.findIndex((f) => f.name === filter.name);
  const nextFilters =
    at < 0 ? [...filters, filter] : filters.map((f, i) => (i === at ? { ...filter } : f));
  return {
    ...plan,
    groups: groups.map((g, i) => (i === index ? { ...group, filters: nextFilters } : g)),
  };
}

/** One filter record, its args encoded from `value`. */
export function planFilter(name: string, argsType: ArgsType, value: unknown): PlanFilter {
  return { name, argsType, args: encodePlanArgs(value, argsType) };
}

const PRESET_PREFIX = "plans.preset.";

/** Built-in plans carry a message key as their name; every other name is shown as stored. */
export function planDisplayName(name: string, t: (key: string) => string): string {
  return name.startsWith(PRESET_PREFIX) ? t(name) : name;
}

/** Index of the active plan: the first enabled one, else the first. */
export function activePlanIndex(plans: readonly Plan[]): number {
  const index = plans.findIndex((p) => p.enable);
  return index < 0 ? 0 : index;
}

export function activePlanOf(plans: readonly Plan[] | undefined): Plan | undefined {
  if (!plans || plans.length === 0) return undefined;
  return plans[activePlanIndex(plans)];
}

function normaliseScale(value: number): number {
  return value === 2 || value === 4 ? value : 0;
}

function normaliseModel(value: string): string {
  return value === "birefnet" || value === "general" ? "birefnet" : "birefnet_lite";
}

export interface SizeRow {
  width?: number | null;
  height?: number | null;
  strategy: number;
}

export type SettingsPatch = Record<string, unknown>;

/** The flat settings keys a batch reads, built from the plan; the save replaces each key whole. */
export function planToSettings(plan: Plan): SettingsPatch {
  const read = <T>(group: string, name: string, fallback: T) =>
    readPlanFilter(plan, group, name, fallback);
  const patch: SettingsPatch = {
    target: read("convert-format", "target", "originType"),
    convert_enable: read("convert-format", "enable", true),
    svg_dpi: read("convert-format", "svgDPI", 144),
    pdf_preset: read("convert-format", "pdfPreset", "ebook"),
    prefix: read("save-as", "prefix", ""),
    suffix: read("save-as", "suffix", ""),
    overwrite_target: read("save-as", "overwritetarget", false),
    sizes: read<SizeRow[]>("generate-size", "sizes", []),
    high_quality_resize: read("generate-size", "highQuality", true),
    upscale_scale: normaliseScale(read("upscale", "scale", 0)),
    cutout_enable: read("cutout", "enable", false),
    cutout_model: normaliseModel(String(read("cutout", "model", "birefnet_lite"))),
    watermark: {
      enable: read("watermark", "enable", false),
      type: read("watermark", "type", "image"),
      image_path: read("watermark", "imagePath", ""),
      gravity: read("watermark", "gravity", 8),
      margin: read("watermark", "margin", 20),
      scale: read("watermark", "scale", 20),
      opacity: read("watermark", "opacity", 100),
    },
    target_size: {
      enabled: read("target-size", "enabled", false),
      bytes: read("target-size", "bytes", 204800),
      allow_quality: read("target-size", "allow_quality", true),
      allow_strip_metadata: read("target-size", "allow_strip_metadata", true),
      allow_downscale: read("target-size", "allow_downscale", false),
      allow_reduce_frames: read("target-size", "allow_reduce_frames", false),
    },
  };
  const outDir = read("save-as", "outDir", "");
  if (typeof outDir === "string" && outDir !== "") patch.default_out_dir = outDir;

  const records: Record<string, Record<string, string | number | boolean>> = {};
  for (const filter of findGroup(plan, "convert-format")?.filters ?? []) {
    const dot = filter.name.indexOf(".");
    if (dot < 1) continue;
    const settingsKey = optionPrefixToSettingsKey[filter.name.slice(0, dot)];
    if (!settingsKey) continue;
    const value =
      filter.argsType === "bool"
        ? filter.args === "1"
        : filter.argsType === "int"
          ? Number(filter.args)
          : filter.args;
    (records[settingsKey] ??= {})[filter.name.slice(dot + 1)] = value;
  }
  return { ...patch, ...records };
}
