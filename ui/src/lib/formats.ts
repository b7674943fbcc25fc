// The nine output formats and every encoder parameter the interface offers, in one table: it
// drives the format tab's controls, the default filters of a plan built from nothing, and the
// plan filters' names (`optionPrefix` + "." + `key`).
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

const quality = (defaultValue: string): FieldDef => ({
  key: "q",
  argsType: "int",
  control: "slider",
  labelKey: "quality",
  defaultValue,
  min: 1,
  max: 100,
});

const slider = (
  key: string,
  labelKey: string,
  defaultValue: string,
  min: number,
  max: number,
  extra: Partial<FieldDef> = {},
): FieldDef => ({ key, argsType: "int", control: "slider", labelKey, defaultValue, min, max, ...extra });

const number = (
  key: string,
  labelKey: string,
  defaultValue: string,
  min: number,
  max: number,
  extra: Partial<FieldDef> = {},
): FieldDef => ({ key, argsType: "int", control: "number", labelKey, defaultValue, min, max, ...extra });

const flag = (key: string, labelKey: string, defaultValue: "1" | "0", hidden = false): FieldDef => ({
  key,
  argsType: "bool",
  control: "checkbox",
  labelKey,
  defaultValue,
  ...(hidden ? { hidden } : {}),
});

const select = (key: string, labelKey: string, defaultValue: string, values: string[]): FieldDef => ({
  key,
  argsType: "string",
  control: "select",
  labelKey,
  defaultValue,
  options: upper(values),
});

const subsampleMode: FieldDef = select("subsample_mode", "subsampleMode", "off", ["off", "on", "auto"]);

const metadata: FieldDef = {
  key: "keep",
  argsType: "string",
  control: "select-multiple",
  labelKey: "retainMetadata",
  defaultValue: "none",
  options: [
    { value: "exif", label: "EXIF" },
    { value: "icc", label: "ICC" },
    { value: "xmp", label: "XMP" },
    { value: "iptc", label: "IPTC" },
    { value: "all", labelKey: "keepAll" },
  ],
};

const effort = (defaultValue: string): FieldDef => ({
  key: "effort",
  argsType: "int",
  control: "number",
  defaultValue,
  hidden: true,
});

const tileSize = (key: "tile_width" | "tile_height", labelKey: string) =>
  number(key, labelKey, "256", 1, 32768, { pair: "tile" });

export const FORMATS: readonly FormatDef[] = [
  {
    value: "webp",
    label: "WebP",
    optionPrefix: "webpOption",
    fields: [
      quality("80"),
      slider("alpha_q", "alphaQuality", "100", 0, 100),
      flag("lossless", "lossless", "0"),
      flag("near_lossless", "nearLossless", "0"),
      flag("smart_subsample", "chromaSubsampling", "1"),
      flag("min_size", "minimumSize", "1"),
      flag("mixed", "mixedEncoding", "1"),
    ],
  },
  {
    value: "jpg",
    label: "JPEG",
    optionPrefix: "jpgOption",
    fields: [
      quality("75"),
      slider("quant_table", "quantizationTable", "3", 0, 8),
      number("restart_interval", "restartInterval", "16", 0, 2147483647),
      subsampleMode,
      metadata,
      flag("interlace", "progressiveImage", "0"),
      flag("optimize_coding", "optimizeCoding", "1"),
      flag("trellis_quant", "trellisQuant", "0"),
      flag("overshoot_deringing", "overshootDeringing", "0"),
      flag("optimize_scans", "optimizeScans", "0"),
    ],
  },
  {
    value: "png",
    label: "PNG",
    optionPrefix: "pngOption",
    fields: [
      quality("75"),
      slider("compression", "compression", "9", 0, 9),
      slider("dither", "dither", "1", 0, 1),
      slider("bitdepth", "bitdepth", "8", 1, 8),
      select("filter", "filter", "none", ["none", "sub", "up", "avg", "paeth", "all"]),
      metadata,
      flag("interlace", "progressiveImage", "0"),
      flag("palette", "palette", "1"),
    ],
  },
  {
    value: "gif",
    label: "GIF",
    optionPrefix: "gifOption",
    fields: [
      slider("bitdepth", "bitdepth", "6", 1, 8),
      slider("dither", "dither", "1", 0, 1),
      slider("interframe_maxerror", "interframeMaxerror", "32", 0, 32),
      slider("interpalette_maxerror", "interpaletteMaxerror", "32", 0, 256),
      metadata,
      flag("reuse", "reusePalette", "1"),
      flag("interlace", "progressiveImage", "0"),
      effort("7"),
    ],
  },
  {
    value: "tiff",
    label: "TIFF",
    optionPrefix: "tiffOption",
    fields: [
      quality("80"),
      tileSize("tile_width", "tileWidth"),
      tileSize("tile_height", "tileHeight"),
      slider("bitdepth", "bitdepth", "8", 1, 8),
      slider("xres", "xres", "1", 1, 10, { pair: "res" }),
      slider("yres", "yres", "1", 1, 10, { pair: "res" }),
      metadata,
      flag("tile", "tile", "0"),
      flag("pyramid", "pyramid", "0"),
      flag("miniswhite", "miniswhite", "0"),
    ],
  },
  {
    value: "heif",
    label: "HEIF",
    optionPrefix: "heifOption",
    fields: [
      quality("40"),
      slider("bitdepth", "bitdepth", "8", 1, 16),
      subsampleMode,
      select("compression", "compressionFormat", "hevc", ["hevc", "avc", "jpeg", "av1"]),
      select("encoder", "encoder", "auto", ["auto", "aom", "rav1e", "svt", "x265"]),
      metadata,
      flag("lossless", "lossless", "0", true),
      effort("4"),
    ],
  },
  {
    value: "avif",
    label: "AVIF",
    optionPrefix: "avifOption",
    fields: [
      quality("40"),
      slider("bitdepth", "bitdepth", "8", 1, 16),
      subsampleMode,
      metadata,
      flag("lossless", "lossless", "0"),
      effort("4"),
    ],
  },
  {
    value: "jp2",
    label: "JP2K",
    optionPrefix: "jp2kOption",
    fields: [
      quality("75"),
      tileSize("tile_width", "tileWidth"),
      tileSize("tile_height", "tileHeight"),
      subsampleMode,
      metadata,
      flag("lossless", "lossless", "0"),
    ],
  },
  {
    value: "jxl",
    label: "JXL",
    optionPrefix: "jxlOption",
    fields: [
      quality("75"),
      slider("tier", "tier", "2", 1, 3),
      slider("distance", "distance", "2", 1, 3),
      metadata,
      flag("lossless", "lossless", "0"),
      effort("9"),
    ],
  },
];

export function formatDef(value: string): FormatDef | undefined {
  return FORMATS.find((format) => format.value === value);
}

/** The plan filter name of a field: "webpOption.q". */
export const filterName = (format: FormatDef, field: FieldDef) => `${format.optionPrefix}.${field.key}`;
