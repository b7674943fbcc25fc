// The output formats and every encoder parameter the interface offers, in one table: it drives
// the format tab's controls, the default filters of a plan built from nothing, and the plan
// filters' names (`optionPrefix` + "." + `key`). Prefixes, keys, kinds, defaults, controls with
// their ranges and choices, and which parameters are hidden come from the back end's parameter
// lines (formatTable.generated.ts); the titles, the layout pairs and the order of the lists are
// this side's own, and a format or a drawn parameter of the back end's table that this one lacks
// fails the type check.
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

const upper = (values: readonly string[]): FieldOption[] =>
  values.map((value) => ({ value, label: value.toUpperCase() }));

const METADATA: FieldOption[] = [
  { value: "exif", label: "EXIF" },
  { value: "icc", label: "ICC" },
  { value: "xmp", label: "XMP" },
  { value: "iptc", label: "IPTC" },
  { value: "all", labelKey: "keepAll" },
];

type OutputName = keyof typeof OUTPUT_FORMATS;
type Params<F extends OutputName> = (typeof OUTPUT_FORMATS)[F]["params"];
/** The parameters the format tab draws: those the back end's table gives a control. */
type DrawnKey<F extends OutputName> = {
  [K in keyof Params<F> & string]: Params<F>[K] extends { control: string } ? K : never;
}[keyof Params<F> & string];

/** How a drawn parameter is titled, and where it is laid out with another. */
interface Shown {
  /** Message key below `plans.fields.`. */
  labelKey: string;
  pair?: FieldDef["pair"];
  /** A default of this side's own for a plan made here. */
  defaultValue?: string;
}

/** A parameter of the back end's table, as far as this side reads it. */
interface ParamSpec {
  argsType: ArgsType;
  default: string;
  control?: FieldControl;
  min?: number;
  max?: number;
  choices?: readonly string[];
  hidden?: boolean;
}

/**
 * The fields of one format: its drawn parameters in the order of `shown`, which titles each one
 * (a drawn parameter without a title, or a title of no drawn parameter, fails the type check),
 * then its hidden ones in the table's order. Kinds, defaults, controls, ranges and choices are
 * the back end's.
 */
function fieldsOf<F extends OutputName>(name: F, shown: { [K in DrawnKey<F>]: string | Shown }): FieldDef[] {
  const params = OUTPUT_FORMATS[name].params as Record<string, ParamSpec>;
  const drawn = Object.entries(shown as Record<string, string | Shown>).map(([key, title]): FieldDef => {
    const { argsType, default: defaultValue, control, min, max, choices } = params[key];
    const { labelKey, ...extra } = typeof title === "string" ? { labelKey: title } : title;
    return {
      key,
      argsType,
      control: control!,
      defaultValue,
      labelKey,
      ...(min !== undefined ? { min, max } : {}),
      ...(control === "select" ? { options: upper(choices!) } : {}),
      ...(control === "select-multiple" ? { options: METADATA } : {}),
      ...extra,
    };
  });
  const hidden = Object.entries(params)
    .filter(([, param]) => param.hidden)
    .map(
      ([key, { argsType, default: defaultValue }]): FieldDef => ({
        key,
        argsType,
        control: argsType === "bool" ? "checkbox" : "number",
        defaultValue,
        hidden: true,
      }),
    );
  return [...drawn, ...hidden];
}

/** Every output format of the back end's table, in the order the interface lists them. */
const FORMAT_ROWS: { [F in OutputName]: { label: string; fields: FieldDef[] } } = {
  webp: {
    label: "WebP",
    fields: fieldsOf("webp", {
      q: "quality",
      alpha_q: "alphaQuality",
      lossless: "lossless",
      near_lossless: "nearLossless",
      smart_subsample: "chromaSubsampling",
      min_size: "minimumSize",
      mixed: "mixedEncoding",
    }),
  },
  jpg: {
    label: "JPEG",
    fields: fieldsOf("jpg", {
      q: "quality",
      quant_table: "quantizationTable",
      restart_interval: "restartInterval",
      subsample_mode: "subsampleMode",
      keep: "retainMetadata",
      interlace: "progressiveImage",
      optimize_coding: "optimizeCoding",
      trellis_quant: "trellisQuant",
      overshoot_deringing: "overshootDeringing",
      optimize_scans: "optimizeScans",
    }),
  },
  png: {
    label: "PNG",
    fields: fieldsOf("png", {
      q: "quality",
      compression: "compression",
      dither: "dither",
      bitdepth: "bitdepth",
      filter: "filter",
      keep: "retainMetadata",
      interlace: "progressiveImage",
      palette: "palette",
    }),
  },
  gif: {
    label: "GIF",
    fields: fieldsOf("gif", {
      bitdepth: "bitdepth",
      dither: "dither",
      interframe_maxerror: "interframeMaxerror",
      interpalette_maxerror: "interpaletteMaxerror",
      keep: "retainMetadata",
      reuse: "reusePalette",
      interlace: "progressiveImage",
    }),
  },
  tiff: {
    label: "TIFF",
    fields: fieldsOf("tiff", {
      q: "quality",
      tile_width: { labelKey: "tileWidth", pair: "tile" },
      tile_height: { labelKey: "tileHeight", pair: "tile" },
      bitdepth: "bitdepth",
      xres: { labelKey: "xres", pair: "res" },
      yres: { labelKey: "yres", pair: "res" },
      // The back end's TIFF record keeps its metadata default empty; a plan made here keeps none.
      keep: { labelKey: "retainMetadata", defaultValue: "none" },
      tile: "tile",
      pyramid: "pyramid",
      miniswhite: "miniswhite",
    }),
  },
  heif: {
    label: "HEIF",
    fields: fieldsOf("heif", {
      q: "quality",
      bitdepth: "bitdepth",
      subsample_mode: "subsampleMode",
      compression: "compressionFormat",
      encoder: "encoder",
      keep: "retainMetadata",
    }),
  },
  avif: {
    label: "AVIF",
    fields: fieldsOf("avif", {
      q: "quality",
      bitdepth: "bitdepth",
      subsample_mode: "subsampleMode",
      keep: "retainMetadata",
      lossless: "lossless",
    }),
  },
  jp2: {
    label: "JP2K",
    fields: fieldsOf("jp2", {
      q: "quality",
      tile_width: { labelKey: "tileWidth", pair: "tile" },
      tile_height: { labelKey: "tileHeight", pair: "tile" },
      subsample_mode: "subsampleMode",
      keep: "retainMetadata",
      lossless: "lossless",
    }),
  },
  jxl: {
    label: "JXL",
    fields: fieldsOf("jxl", {
      q: "quality",
      tier: "tier",
      distance: "distance",
      keep: "retainMetadata",
      lossless: "lossless",
    }),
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
