// The format definitions as the format tab and a new plan read them: nine output formats and
// the encoder fields each offers, with their controls, ranges and defaults.
export interface FieldOption {
  value: string;
  label: string;
  labelKey?: string;
}

export interface FieldDef {
  key: string;
  argsType: "int" | "bool" | "string";
  control: "slider" | "number" | "select" | "select-multiple" | "checkbox";
  labelKey: string;
  defaultValue: string;
  min?: number;
  max?: number;
  step?: number;
  pair?: "tile" | "res";
  hidden?: boolean;
  options?: FieldOption[];
}

export interface FormatDef {
  value: string;
  label: string;
  optionPrefix: string;
  fields: FieldDef[];
}

const quality = (defaultValue: string): FieldDef => ({
  key: "q",
  argsType: "int",
  control: "slider",
  labelKey: "quality",
  defaultValue,
  min: 1,
  max: 100,
});
const upper = (values: string[]): FieldOption[] => values.map((value) => ({ value, label: value.toUpperCase() }));
const subsample: FieldDef = {
  key: "subsample_mode",
  argsType: "string",
  control: "select",
  labelKey: "subsampleMode",
  defaultValue: "off",
  options: upper(["off", "on", "auto"]),
};
const keep: FieldDef = {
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
    { value: "all", label: "All", labelKey: "plans.fields.keepAll" },
  ],
};
const flag = (key: string, labelKey: string, on: boolean, hidden = false): FieldDef => ({
  key,
  argsType: "bool",
  control: "checkbox",
  labelKey,
  defaultValue: on ? "1" : "0",
  ...(hidden ? { hidden } : {}),
});
const slider = (key: string, labelKey: string, min: number, max: number, defaultValue: string, pair?: "res"): FieldDef => ({
  key,
  argsType: "int",
  control: "slider",
  labelKey,
  defaultValue,
  min,
  max,
  ...(pair ? { pair } : {}),
});
const tile = (key: string, labelKey: string): FieldDef => ({
  key,
  argsType: "int",
  control: "number",
  labelKey,
  defaultValue: "256",
  min: 1,
  max: 32768,
  pair: "tile",
});
const effort = (defaultValue: string): FieldDef => ({
  key: "effort",
  argsType: "int",
  control: "number",
  labelKey: "effort",
  defaultValue,
  hidden: true,
});

export const FORMAT_DEFS: readonly FormatDef[] = [
  {
    value: "webp",
    label: "WebP",
    optionPrefix: "webpOption",
    fields: [
      quality("80"),
      slider("alpha_q", "alphaQuality", 0, 100, "100"),
      flag("lossless", "lossless", false),
      flag("near_lossless", "nearLossless", false),
      flag("smart_subsample", "chromaSubsampling", true),
      flag("min_size", "minimumSize", true),
      flag("mixed", "mixedEncoding", true),
    ],
  },
  {
    value: "jpg",
    label: "JPEG",
    optionPrefix: "jpgOption",
    fields: [
      quality("75"),
      slider("quant_table", "quantizationTable", 0, 8, "3"),
      { key: "restart_interval", argsType: "int", control: "number", labelKey: "restartInterval", defaultValue: "16", min: 0, max: 2147483647 },
      subsample,
      keep,
      flag("interlace", "progressiveImage", false),
      flag("optimize_coding", "optimizeCoding", true),
      flag("trellis_quant", "trellisQuant", false),
      flag("overshoot_deringing", "overshootDeringing", false),
      flag("optimize_scans", "optimizeScans", false),
    ],
  },
  {
    value: "png",
    label: "PNG",
    optionPrefix: "pngOption",
    fields: [
      quality("75"),
      slider("compression", "compression", 0, 9, "9"),
      slider("dither", "dither", 0, 1, "1"),
      slider("bitdepth", "bitdepth", 1, 8, "8"),
      {
        key: "filter",
        argsType: "string",
        control: "select",
        labelKey: "filter",
        defaultValue: "none",
        options: upper(["none", "sub", "up", "avg", "paeth", "all"]),
      },
      keep,
      flag("interlace", "progressiveImage", false),
      flag("palette", "palette", true),
    ],
  },
  {
    value: "gif",
    label: "GIF",
    optionPrefix: "gifOption",
    fields: [
      slider("bitdepth", "bitdepth", 1, 8, "6"),
      slider("dither", "dither", 0, 1, "1"),
      slider("interframe_maxerror", "interframeMaxerror", 0, 32, "32"),
      slider("interpalette_maxerror", "interpaletteMaxerror", 0, 256, "32"),
      keep,
      flag("reuse", "reusePalette", true),
      flag("interlace", "progressiveImage", false),
      effort("7"),
    ],
  },
  {
    value: "tiff",
    label: "TIFF",
    optionPrefix: "tiffOption",
    fields: [
      quality("80"),
      tile("tile_width", "tileWidth"),
      tile("tile_height", "tileHeight"),
      slider("bitdepth", "bitdepth", 1, 8, "8"),
      slider("xres", "xres", 1, 10, "1", "res"),
      slider("yres", "yres", 1, 10, "1", "res"),
      keep,
      flag("tile", "tile", false),
      flag("pyramid", "pyramid", false),
      flag("miniswhite", "miniswhite", false),
    ],
  },
  {
    value: "heif",
    label: "HEIF",
    optionPrefix: "heifOption",
    fields: [
      quality("40"),
      slider("bitdepth", "bitdepth", 1, 16, "8"),
      subsample,
      {
        key: "compression",
        argsType: "string",
        control: "select",
        labelKey: "compressionFormat",
        defaultValue: "hevc",
        options: upper(["hevc", "avc", "jpeg", "av1"]),
      },
      {
        key: "encoder",
        argsType: "string",
        control: "select",
        labelKey: "encoder",
        defaultValue: "auto",
        options: upper(["auto", "aom", "rav1e", "svt", "x265"]),
      },
      keep,
      flag("lossless", "lossless", false, true),
      effort("4"),
    ],
  },
  {
    value: "avif",
    label: "AVIF",
    optionPrefix: "avifOption",
    fields: [quality("40"), slider("bitdepth", "bitdepth", 1, 16, "8"), subsample, keep, flag("lossless", "lossless", false), effort("4")],
  },
  {
    value: "jp2",
    label: "JP2K",
    optionPrefix: "jp2kOption",
    fields: [quality("75"), tile("tile_width", "tileWidth"), tile("tile_height", "tileHeight"), subsample, keep, flag("lossless", "lossless", false)],
  },
  {
    value: "jxl",
    label: "JXL",
    optionPrefix: "jxlOption",
    fields: [
      quality("75"),
      slider("tier", "tier", 1, 3, "2"),
      slider("distance", "distance", 1, 3, "2"),
      keep,
      flag("lossless", "lossless", false),
      effort("9"),
    ],
  },
];

export const formatDefs = (): readonly FormatDef[] => FORMAT_DEFS;
