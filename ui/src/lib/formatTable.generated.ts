// Generated from the back end's tables (the format table, src/infra/config/format_table.hpp;
// the plan filters, src/infra/config/plan_filters.cpp; the settings records,
// src/infra/config/fields.hpp) by tools/format_table: run `make format-table` after changing one. Do not edit.

/** Every extension taken in (lower case), with the MIME type sent with it. */
export const INPUT_TYPES = [
  { extension: "jpg", mime: "image/jpeg" },
  { extension: "jpeg", mime: "image/jpeg" },
  { extension: "webp", mime: "image/webp" },
  { extension: "png", mime: "image/png" },
  { extension: "avif", mime: "image/avif" },
  { extension: "gif", mime: "image/gif" },
  { extension: "heif", mime: "image/heif" },
  { extension: "heic", mime: "image/heic" },
  { extension: "jp2", mime: "image/jp2" },
  { extension: "jxl", mime: "image/jxl" },
  { extension: "tiff", mime: "image/tiff" },
  { extension: "svg", mime: "image/svg+xml" },
  { extension: "bmp", mime: "image/bmp" },
  { extension: "pdf", mime: "application/pdf" },
] as const;

/**
 * The output formats by their `target` name: further names, the plan filters' prefix, the
 * settings key of the record, the vips saver, and each parameter in the record's order with
 * its argsType, its default as the text of a plan filter, and how the format tab offers it:
 * its control with the range or choices it offers, or `hidden` (never drawn, but a new plan
 * carries its default); one without either is not offered.
 */
export const OUTPUT_FORMATS = {
  jpg: {
    aliases: ["jpeg"],
    optionPrefix: "jpgOption",
    settingsKey: "jpg_option",
    saver: "jpegsave",
    params: {
      q: { argsType: "int", default: "75", control: "slider", min: 1, max: 100 },
      interlace: { argsType: "bool", default: "0", control: "checkbox" },
      optimize_coding: { argsType: "bool", default: "1", control: "checkbox" },
      trellis_quant: { argsType: "bool", default: "0", control: "checkbox" },
      overshoot_deringing: { argsType: "bool", default: "0", control: "checkbox" },
      optimize_scans: { argsType: "bool", default: "0", control: "checkbox" },
      quant_table: { argsType: "int", default: "3", control: "slider", min: 0, max: 8 },
      restart_interval: { argsType: "int", default: "16", control: "number", min: 0, max: 2147483647 },
      subsample_mode: { argsType: "string", default: "off", control: "select", choices: ["off", "on", "auto"] },
      keep: { argsType: "string", default: "none", control: "select-multiple" },
    },
  },
  webp: {
    aliases: [],
    optionPrefix: "webpOption",
    settingsKey: "webp_option",
    saver: "webpsave",
    params: {
      q: { argsType: "int", default: "80", control: "slider", min: 1, max: 100 },
      alpha_q: { argsType: "int", default: "100", control: "slider", min: 0, max: 100 },
      lossless: { argsType: "bool", default: "0", control: "checkbox" },
      near_lossless: { argsType: "bool", default: "0", control: "checkbox" },
      smart_subsample: { argsType: "bool", default: "1", control: "checkbox" },
      preset: { argsType: "string", default: "" },
      effort: { argsType: "int", default: "4" },
      min_size: { argsType: "bool", default: "1", control: "checkbox" },
      mixed: { argsType: "bool", default: "1", control: "checkbox" },
      kmin: { argsType: "int", default: "0" },
      kmax: { argsType: "int", default: "0" },
      keep: { argsType: "string", default: "none" },
    },
  },
  png: {
    aliases: [],
    optionPrefix: "pngOption",
    settingsKey: "png_option",
    saver: "pngsave",
    params: {
      compression: { argsType: "int", default: "9", control: "slider", min: 0, max: 9 },
      interlace: { argsType: "bool", default: "0", control: "checkbox" },
      filter: { argsType: "string", default: "none", control: "select", choices: ["none", "sub", "up", "avg", "paeth", "all"] },
      palette: { argsType: "bool", default: "1", control: "checkbox" },
      q: { argsType: "int", default: "75", control: "slider", min: 1, max: 100 },
      dither: { argsType: "int", default: "1", control: "slider", min: 0, max: 1 },
      bitdepth: { argsType: "int", default: "8", control: "slider", min: 1, max: 8 },
      effort: { argsType: "int", default: "7" },
      keep: { argsType: "string", default: "none", control: "select-multiple" },
    },
  },
  avif: {
    aliases: [],
    optionPrefix: "avifOption",
    settingsKey: "avif_option",
    saver: "heifsave",
    params: {
      q: { argsType: "int", default: "40", control: "slider", min: 1, max: 100 },
      bitdepth: { argsType: "int", default: "8", control: "slider", min: 1, max: 16 },
      lossless: { argsType: "bool", default: "0", control: "checkbox" },
      compression: { argsType: "string", default: "" },
      effort: { argsType: "int", default: "4", hidden: true },
      subsample_mode: { argsType: "string", default: "off", control: "select", choices: ["off", "on", "auto"] },
      encoder: { argsType: "string", default: "" },
      keep: { argsType: "string", default: "none", control: "select-multiple" },
    },
  },
  gif: {
    aliases: [],
    optionPrefix: "gifOption",
    settingsKey: "gif_option",
    saver: "gifsave",
    params: {
      dither: { argsType: "int", default: "1", control: "slider", min: 0, max: 1 },
      effort: { argsType: "int", default: "7", hidden: true },
      bitdepth: { argsType: "int", default: "6", control: "slider", min: 1, max: 8 },
      interframe_maxerror: { argsType: "int", default: "32", control: "slider", min: 0, max: 32 },
      reuse: { argsType: "bool", default: "1", control: "checkbox" },
      interpalette_maxerror: { argsType: "int", default: "32", control: "slider", min: 0, max: 256 },
      interlace: { argsType: "bool", default: "0", control: "checkbox" },
      keep: { argsType: "string", default: "none", control: "select-multiple" },
    },
  },
  heif: {
    aliases: [],
    optionPrefix: "heifOption",
    settingsKey: "heif_option",
    saver: "heifsave",
    params: {
      q: { argsType: "int", default: "40", control: "slider", min: 1, max: 100 },
      bitdepth: { argsType: "int", default: "8", control: "slider", min: 1, max: 16 },
      lossless: { argsType: "bool", default: "0", hidden: true },
      compression: { argsType: "string", default: "hevc", control: "select", choices: ["hevc", "avc", "jpeg", "av1"] },
      effort: { argsType: "int", default: "4", hidden: true },
      subsample_mode: { argsType: "string", default: "off", control: "select", choices: ["off", "on", "auto"] },
      encoder: { argsType: "string", default: "auto", control: "select", choices: ["auto", "aom", "rav1e", "svt", "x265"] },
      keep: { argsType: "string", default: "none", control: "select-multiple" },
    },
  },
  jp2: {
    aliases: [],
    optionPrefix: "jp2kOption",
    settingsKey: "jp2k_option",
    saver: "jp2ksave",
    params: {
      tile_width: { argsType: "int", default: "256", control: "number", min: 1, max: 32768 },
      tile_height: { argsType: "int", default: "256", control: "number", min: 1, max: 32768 },
      lossless: { argsType: "bool", default: "0", control: "checkbox" },
      q: { argsType: "int", default: "75", control: "slider", min: 1, max: 100 },
      subsample_mode: { argsType: "string", default: "off", control: "select", choices: ["off", "on", "auto"] },
      keep: { argsType: "string", default: "none", control: "select-multiple" },
    },
  },
  jxl: {
    aliases: [],
    optionPrefix: "jxlOption",
    settingsKey: "jxl_option",
    saver: "jxlsave",
    params: {
      q: { argsType: "int", default: "75", control: "slider", min: 1, max: 100 },
      tier: { argsType: "int", default: "2", control: "slider", min: 1, max: 3 },
      distance: { argsType: "int", default: "2", control: "slider", min: 1, max: 3 },
      effort: { argsType: "int", default: "9", hidden: true },
      lossless: { argsType: "bool", default: "0", control: "checkbox" },
      keep: { argsType: "string", default: "none", control: "select-multiple" },
    },
  },
  tiff: {
    aliases: [],
    optionPrefix: "tiffOption",
    settingsKey: "tiff_option",
    saver: "tiffsave",
    params: {
      compression: { argsType: "string", default: "" },
      q: { argsType: "int", default: "80", control: "slider", min: 1, max: 100 },
      predictor: { argsType: "string", default: "" },
      tile: { argsType: "bool", default: "0", control: "checkbox" },
      tile_width: { argsType: "int", default: "256", control: "number", min: 1, max: 32768 },
      tile_height: { argsType: "int", default: "256", control: "number", min: 1, max: 32768 },
      pyramid: { argsType: "bool", default: "0", control: "checkbox" },
      miniswhite: { argsType: "bool", default: "0", control: "checkbox" },
      bitdepth: { argsType: "int", default: "8", control: "slider", min: 1, max: 8 },
      resunit: { argsType: "string", default: "" },
      xres: { argsType: "int", default: "1", control: "slider", min: 1, max: 10 },
      yres: { argsType: "int", default: "1", control: "slider", min: 1, max: 10 },
      bigtiff: { argsType: "bool", default: "0" },
      properties: { argsType: "bool", default: "0" },
      region_shrink: { argsType: "string", default: "" },
      level: { argsType: "int", default: "0" },
      lossless: { argsType: "bool", default: "0" },
      depth: { argsType: "string", default: "" },
      subifd: { argsType: "bool", default: "0" },
      premultiply: { argsType: "bool", default: "0" },
      keep: { argsType: "string", default: "", control: "select-multiple" },
    },
  },
} as const;

/**
 * The plan groups in their order, each filter with its argsType and default text; the
 * formats' encoder filters (OUTPUT_FORMATS) follow the filters of "convert-format".
 */
export const PLAN_GROUPS = [
  {
    name: "convert-format",
    filters: [
      { name: "enable", argsType: "bool", args: "1" },
      { name: "target", argsType: "string", args: "originType" },
      { name: "quality", argsType: "int", args: "80" },
      { name: "lossless", argsType: "bool", args: "0" },
      { name: "svgDPI", argsType: "int", args: "144" },
      { name: "pdfPreset", argsType: "string", args: "ebook" },
    ],
  },
  {
    name: "generate-size",
    filters: [
      { name: "sizes", argsType: "json", args: "[]" },
      { name: "highQuality", argsType: "bool", args: "1" },
    ],
  },
  {
    name: "save-as",
    filters: [
      { name: "prefix", argsType: "string", args: "" },
      { name: "suffix", argsType: "string", args: "" },
      { name: "outDir", argsType: "string", args: "" },
      { name: "overwritetarget", argsType: "bool", args: "0" },
    ],
  },
  {
    name: "watermark",
    filters: [
      { name: "enable", argsType: "bool", args: "0" },
      { name: "type", argsType: "string", args: "image" },
      { name: "imagePath", argsType: "string", args: "" },
      { name: "gravity", argsType: "int", args: "8" },
      { name: "margin", argsType: "int", args: "20" },
      { name: "scale", argsType: "int", args: "20" },
      { name: "opacity", argsType: "int", args: "100" },
    ],
  },
  {
    name: "target-size",
    filters: [
      { name: "enabled", argsType: "bool", args: "0" },
      { name: "bytes", argsType: "int", args: "204800" },
      { name: "allow_quality", argsType: "bool", args: "1" },
      { name: "allow_strip_metadata", argsType: "bool", args: "1" },
      { name: "allow_downscale", argsType: "bool", args: "0" },
      { name: "allow_reduce_frames", argsType: "bool", args: "0" },
    ],
  },
  {
    name: "upscale",
    filters: [
      { name: "scale", argsType: "int", args: "0" },
    ],
  },
  {
    name: "cutout",
    filters: [
      { name: "enable", argsType: "bool", args: "0" },
      { name: "model", argsType: "string", args: "birefnet_lite" },
    ],
  },
] as const;

/** The constant defaults of the settings records' flags, numbers and texts, by record. */
export const RECORD_DEFAULTS = {
  AppConfig: {
    version: 3,
    autostart: false,
    start_minimized: false,
    libvips_cmd_path: "",
    onboarding_completed: true,
    default_out_dir: "",
    overwrite_target: false,
    target: "originType",
    convert_enable: true,
    prefix: "",
    suffix: "",
    high_quality_resize: true,
    svg_dpi: 144,
    ghostscript_cmd_path: "",
    pdf_preset: "ebook",
    realesrgan_cmd_path: "",
    upscale_scale: 0,
    infer_cmd_path: "",
    cutout_enable: false,
    cutout_model: "birefnet_lite",
  },
  UiThemeConfig: {
    theme: "dark",
  },
  McpConfig: {
    enabled: false,
    port: 18788,
    token: "",
  },
  WatermarkConfig: {
    enable: false,
    type: "image",
    image_path: "",
    gravity: 8,
    margin: 20,
    scale: 20,
    opacity: 100,
  },
  TargetSizeConfig: {
    enabled: false,
    bytes: 204800,
    allow_quality: true,
    allow_strip_metadata: true,
    allow_downscale: false,
    allow_reduce_frames: false,
  },
  SizeSpec: {
    strategy: 0,
  },
  WatchFolder: {
    enable: false,
    dir: "",
    plan_name: "",
  },
} as const;
