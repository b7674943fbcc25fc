// The nine output formats and every encoder parameter the interface offers, in one table: it
// drives the format tab's controls, the default filters of a plan built from nothing, and the
// plan filters' names (`optionPrefix` + "." + `key`). Prefixes, keys and defaults come from the
// back end's format table (formatTable.generated.ts); the controls are this side's own.
import { OUTPUT_FORMATS } from "./formatTable.generated";

export type ArgsType = "int" | "bool" | "string";
export type FieldControl = "slider" | "number" | "select" | "select-multiple" | "checkbox";

export interface FieldOption {
  value: string;
  /** A fixed label, or… */
  label?: string;
  /** …a message key below `plans.fields.`. */
  labelKey?: string;
}

export interface FieldDef {
  /** The key inside the back end's option record (the vips option name with "_" for "-"). */
  key: string;
  argsType: ArgsType;
  control: FieldControl;
  /** Message key below `plans.fields.` for the title; hidden fields have none. */
  labelKey?: string;
  /** The default as filter text: "1"/"0" for flags, decimal text for numbers. */
  defaultValue: string;
  min?: number;
  max?: number;
  step?: number;
  /** Two numeric fields drawn side by side in one block. */
  pair?: "tile" | "res";
  /** Never drawn, but part of the format: its default goes into a new plan. */
  hidden?: boolean;
  options?: FieldOption[];
}

export interface FormatDef {
  value: string;
  label: string;
  optionPrefix: string;
  fields: FieldDef[];
}

const upper = (values: string[]): FieldOption[] =>
  values.map((value) => ({ value, label: value.toUpperCase() }));

const SUBSAMPLE_MODES = ["off", "on", "auto"];

const METADATA: FieldOption[] = [
  { value: "exif", label: "EXIF" },
  { value: "icc", label: "ICC" },
  { value: "xmp", label: "XMP" },
  { value: "iptc", label: "IPTC" },
  { value: "all", labelKey: "keepAll" },
];

type OutputName = keyof typeof OUTPUT_FORMATS;

/**
 * The field builders of one format. A field's key must be one of the back end's record, and its
 * default is that record's default (formatTable.generated.ts) unless a field gives its own.
 */
function fieldsOf<F extends OutputName>(name: F) {
  type Key = keyof (typeof OUTPUT_FORMATS)[F]["defaults"] & string;
  const defaults = OUTPUT_FORMATS[name].defaults as Record<Key, string>;
  const field = (key: Key, argsType: ArgsType, control: FieldControl, rest: Partial<FieldDef>): FieldDef => ({
    key,
    argsType,
    control,
    defaultValue: defaults[key],
    ...rest,
  });
  return {
    slider: (key: Key, labelKey: string, min: number, max: number, extra: Partial<FieldDef> = {}) =>
      field(key, "int", "slider", { labelKey, min, max, ...extra }),
    number: (key: Key, labelKey: string, min: number, max: number, extra: Partial<FieldDef> = {}) =>
      field(key, "int", "number", { labelKey, min, max, ...extra }),
    flag: (key: Key, labelKey: string, hidden = false) =>
      field(key, "bool", "checkbox", { labelKey, ...(hidden ? { hidden } : {}) }),
    select: (key: Key, labelKey: string, values: string[]) =>
      field(key, "string", "select", { labelKey, options: upper(values) }),
    metadata: (key: Key, extra: Partial<FieldDef> = {}) =>
      field(key, "string", "select-multiple", { labelKey: "retainMetadata", options: METADATA, ...extra }),
    /** Never drawn; its default still goes into a new plan. */
    hiddenNumber: (key: Key) => field(key, "int", "number", { hidden: true }),
  };
}

const webp = fieldsOf("webp");
const jpg = fieldsOf("jpg");
const png = fieldsOf("png");
const gif = fieldsOf("gif");
const tiff = fieldsOf("tiff");
const heif = fieldsOf("heif");
const avif = fieldsOf("avif");
const jp2 = fieldsOf("jp2");
const jxl = fieldsOf("jxl");

const formatRow = (value: OutputName, label: string, fields: FieldDef[]): FormatDef => ({
  value,
  label,
  optionPrefix: OUTPUT_FORMATS[value].optionPrefix,
  fields,
});

export const FORMATS: readonly FormatDef[] = [
  formatRow("webp", "WebP", [
    webp.slider("q", "quality", 1, 100),
    webp.slider("alpha_q", "alphaQuality", 0, 100),
    webp.flag("lossless", "lossless"),
    webp.flag("near_lossless", "nearLossless"),
    webp.flag("smart_subsample", "chromaSubsampling"),
    webp.flag("min_size", "minimumSize"),
    webp.flag("mixed", "mixedEncoding"),
  ]),
  formatRow("jpg", "JPEG", [
    jpg.slider("q", "quality", 1, 100),
    jpg.slider("quant_table", "quantizationTable", 0, 8),
    jpg.number("restart_interval", "restartInterval", 0, 2147483647),
    jpg.select("subsample_mode", "subsampleMode", SUBSAMPLE_MODES),
    jpg.metadata("keep"),
    jpg.flag("interlace", "progressiveImage"),
    jpg.flag("optimize_coding", "optimizeCoding"),
    jpg.flag("trellis_quant", "trellisQuant"),
    jpg.flag("overshoot_deringing", "overshootDeringing"),
    jpg.flag("optimize_scans", "optimizeScans"),
  ]),
  formatRow("png", "PNG", [
    png.slider("q", "quality", 1, 100),
    png.slider("compression", "compression", 0, 9),
    png.slider("dither", "dither", 0, 1),
    png.slider("bitdepth", "bitdepth", 1, 8),
    png.select("filter", "filter", ["none", "sub", "up", "avg", "paeth", "all"]),
    png.metadata("keep"),
    png.flag("interlace", "progressiveImage"),
    png.flag("palette", "palette"),
  ]),
  formatRow("gif", "GIF", [
    gif.slider("bitdepth", "bitdepth", 1, 8),
    gif.slider("dither", "dither", 0, 1),
    gif.slider("interframe_maxerror", "interframeMaxerror", 0, 32),
    gif.slider("interpalette_maxerror", "interpaletteMaxerror", 0, 256),
    gif.metadata("keep"),
    gif.flag("reuse", "reusePalette"),
    gif.flag("interlace", "progressiveImage"),
    gif.hiddenNumber("effort"),
  ]),
  formatRow("tiff", "TIFF", [
    tiff.slider("q", "quality", 1, 100),
    tiff.number("tile_width", "tileWidth", 1, 32768, { pair: "tile" }),
    tiff.number("tile_height", "tileHeight", 1, 32768, { pair: "tile" }),
    tiff.slider("bitdepth", "bitdepth", 1, 8),
    tiff.slider("xres", "xres", 1, 10, { pair: "res" }),
    tiff.slider("yres", "yres", 1, 10, { pair: "res" }),
    // The back end's TIFF record keeps its metadata default empty; a plan made here keeps none.
    tiff.metadata("keep", { defaultValue: "none" }),
    tiff.flag("tile", "tile"),
    tiff.flag("pyramid", "pyramid"),
    tiff.flag("miniswhite", "miniswhite"),
  ]),
  formatRow("heif", "HEIF", [
    heif.slider("q", "quality", 1, 100),
    heif.slider("bitdepth", "bitdepth", 1, 16),
    heif.select("subsample_mode", "subsampleMode", SUBSAMPLE_MODES),
    heif.select("compression", "compressionFormat", ["hevc", "avc", "jpeg", "av1"]),
    heif.select("encoder", "encoder", ["auto", "aom", "rav1e", "svt", "x265"]),
    heif.metadata("keep"),
    heif.flag("lossless", "lossless", true),
    heif.hiddenNumber("effort"),
  ]),
  formatRow("avif", "AVIF", [
    avif.slider("q", "quality", 1, 100),
    avif.slider("bitdepth", "bitdepth", 1, 16),
    avif.select("subsample_mode", "subsampleMode", SUBSAMPLE_MODES),
    avif.metadata("keep"),
    avif.flag("lossless", "lossless"),
    avif.hiddenNumber("effort"),
  ]),
  formatRow("jp2", "JP2K", [
    jp2.slider("q", "quality", 1, 100),
    jp2.number("tile_width", "tileWidth", 1, 32768, { pair: "tile" }),
    jp2.number("tile_height", "tileHeight", 1, 32768, { pair: "tile" }),
    jp2.select("subsample_mode", "subsampleMode", SUBSAMPLE_MODES),
    jp2.metadata("keep"),
    jp2.flag("lossless", "lossless"),
  ]),
  formatRow("jxl", "JXL", [
    jxl.slider("q", "quality", 1, 100),
    jxl.slider("tier", "tier", 1, 3),
    jxl.slider("distance", "distance", 1, 3),
    jxl.metadata("keep"),
    jxl.flag("lossless", "lossless"),
    jxl.hiddenNumber("effort"),
  ]),
];

export function formatDef(value: string): FormatDef | undefined {
  return FORMATS.find((format) => format.value === value);
}

/** The plan filter name of a field: "webpOption.q". */
export const filterName = (format: FormatDef, field: FieldDef) => `${format.optionPrefix}.${field.key}`;
