// The output formats and every encoder parameter the interface offers, in one table: it drives
// the format tab's controls, the default filters of a plan built from nothing, and the plan
// filters' names (`optionPrefix` + "." + `key`). Prefixes, keys, defaults and the numeric
// controls' ranges come from the back end's format table (formatTable.generated.ts); the controls,
// labels and the order of the list are this side's own, and a format of the back end's table that
// this one lacks fails the type check.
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
 * default is that record's default (formatTable.generated.ts) unless a field gives its own; a
 * numeric control's key must have a range there, which it offers.
 */
function fieldsOf<F extends OutputName>(name: F) {
  type Key = keyof (typeof OUTPUT_FORMATS)[F]["defaults"] & string;
  type Ranged = keyof (typeof OUTPUT_FORMATS)[F]["ranges"] & Key;
  const defaults = OUTPUT_FORMATS[name].defaults as Record<Key, string>;
  const ranges = OUTPUT_FORMATS[name].ranges as Record<Ranged, { min: number; max: number }>;
  const field = (key: Key, argsType: ArgsType, control: FieldControl, rest: Partial<FieldDef>): FieldDef => ({
    key,
    argsType,
    control,
    defaultValue: defaults[key],
    ...rest,
  });
  return {
    slider: (key: Ranged, labelKey: string, extra: Partial<FieldDef> = {}) =>
      field(key, "int", "slider", { labelKey, ...ranges[key], ...extra }),
    number: (key: Ranged, labelKey: string, extra: Partial<FieldDef> = {}) =>
      field(key, "int", "number", { labelKey, ...ranges[key], ...extra }),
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

/** Every output format of the back end's table, in the order the interface lists them. */
const FORMAT_ROWS: { [F in OutputName]: { label: string; fields: FieldDef[] } } = {
  webp: {
    label: "WebP",
    fields: [
      webp.slider("q", "quality"),
      webp.slider("alpha_q", "alphaQuality"),
      webp.flag("lossless", "lossless"),
      webp.flag("near_lossless", "nearLossless"),
      webp.flag("smart_subsample", "chromaSubsampling"),
      webp.flag("min_size", "minimumSize"),
      webp.flag("mixed", "mixedEncoding"),
    ],
  },
  jpg: {
    label: "JPEG",
    fields: [
      jpg.slider("q", "quality"),
      jpg.slider("quant_table", "quantizationTable"),
      jpg.number("restart_interval", "restartInterval"),
      jpg.select("subsample_mode", "subsampleMode", SUBSAMPLE_MODES),
      jpg.metadata("keep"),
      jpg.flag("interlace", "progressiveImage"),
      jpg.flag("optimize_coding", "optimizeCoding"),
      jpg.flag("trellis_quant", "trellisQuant"),
      jpg.flag("overshoot_deringing", "overshootDeringing"),
      jpg.flag("optimize_scans", "optimizeScans"),
    ],
  },
  png: {
    label: "PNG",
    fields: [
      png.slider("q", "quality"),
      png.slider("compression", "compression"),
      png.slider("dither", "dither"),
      png.slider("bitdepth", "bitdepth"),
      png.select("filter", "filter", ["none", "sub", "up", "avg", "paeth", "all"]),
      png.metadata("keep"),
      png.flag("interlace", "progressiveImage"),
      png.flag("palette", "palette"),
    ],
  },
  gif: {
    label: "GIF",
    fields: [
      gif.slider("bitdepth", "bitdepth"),
      gif.slider("dither", "dither"),
      gif.slider("interframe_maxerror", "interframeMaxerror"),
      gif.slider("interpalette_maxerror", "interpaletteMaxerror"),
      gif.metadata("keep"),
      gif.flag("reuse", "reusePalette"),
      gif.flag("interlace", "progressiveImage"),
      gif.hiddenNumber("effort"),
    ],
  },
  tiff: {
    label: "TIFF",
    fields: [
      tiff.slider("q", "quality"),
      tiff.number("tile_width", "tileWidth", { pair: "tile" }),
      tiff.number("tile_height", "tileHeight", { pair: "tile" }),
      tiff.slider("bitdepth", "bitdepth"),
      tiff.slider("xres", "xres", { pair: "res" }),
      tiff.slider("yres", "yres", { pair: "res" }),
      // The back end's TIFF record keeps its metadata default empty; a plan made here keeps none.
      tiff.metadata("keep", { defaultValue: "none" }),
      tiff.flag("tile", "tile"),
      tiff.flag("pyramid", "pyramid"),
      tiff.flag("miniswhite", "miniswhite"),
    ],
  },
  heif: {
    label: "HEIF",
    fields: [
      heif.slider("q", "quality"),
      heif.slider("bitdepth", "bitdepth"),
      heif.select("subsample_mode", "subsampleMode", SUBSAMPLE_MODES),
      heif.select("compression", "compressionFormat", ["hevc", "avc", "jpeg", "av1"]),
      heif.select("encoder", "encoder", ["auto", "aom", "rav1e", "svt", "x265"]),
      heif.metadata("keep"),
      heif.flag("lossless", "lossless", true),
      heif.hiddenNumber("effort"),
    ],
  },
  avif: {
    label: "AVIF",
    fields: [
      avif.slider("q", "quality"),
      avif.slider("bitdepth", "bitdepth"),
      avif.select("subsample_mode", "subsampleMode", SUBSAMPLE_MODES),
      avif.metadata("keep"),
      avif.flag("lossless", "lossless"),
      avif.hiddenNumber("effort"),
    ],
  },
  jp2: {
    label: "JP2K",
    fields: [
      jp2.slider("q", "quality"),
      jp2.number("tile_width", "tileWidth", { pair: "tile" }),
      jp2.number("tile_height", "tileHeight", { pair: "tile" }),
      jp2.select("subsample_mode", "subsampleMode", SUBSAMPLE_MODES),
      jp2.metadata("keep"),
      jp2.flag("lossless", "lossless"),
    ],
  },
  jxl: {
    label: "JXL",
    fields: [
      jxl.slider("q", "quality"),
      jxl.slider("tier", "tier"),
      jxl.slider("distance", "distance"),
      jxl.metadata("keep"),
      jxl.flag("lossless", "lossless"),
      jxl.hiddenNumber("effort"),
    ],
  },
};

export const FORMATS: readonly FormatDef[] = (Object.keys(FORMAT_ROWS) as OutputName[]).map((value) => ({
  value,
  label: FORMAT_ROWS[value].label,
  optionPrefix: OUTPUT_FORMATS[value].optionPrefix,
  fields: FORMAT_ROWS[value].fields,
}));

export function formatDef(value: string): FormatDef | undefined {
  return FORMATS.find((format) => format.value === value);
}

/** The plan filter name of a field: "webpOption.q". */
export const filterName = (format: FormatDef, field: FieldDef) => `${format.optionPrefix}.${field.key}`;
