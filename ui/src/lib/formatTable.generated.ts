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
 * settings key of the record, the vips saver, each record field's default as the text of a
 * plan filter, and the range of each number field that the interface offers a control for.
 */
export const OUTPUT_FORMATS = {
  jpg: {
    aliases: ["jpeg"],
    optionPrefix: "jpgOption",
    settingsKey: "jpg_option",
    saver: "jpegsave",
    defaults: {
      q: "75",
      interlace: "0",
      optimize_coding: "1",
      trellis_quant: "0",
      overshoot_deringing: "0",
      optimize_scans: "0",
      quant_table: "3",
      restart_interval: "16",
      subsample_mode: "off",
      keep: "none",
    },
    ranges: {
      q: { min: 1, max: 100 },
      quant_table: { min: 0, max: 8 },
      restart_interval: { min: 0, max: 2147483647 },
    },
  },
  webp: {
    aliases: [],
    optionPrefix: "webpOption",
    settingsKey: "webp_option",
    saver: "webpsave",
    defaults: {
      q: "80",
      alpha_q: "100",
      lossless: "0",
      near_lossless: "0",
      smart_subsample: "1",
      preset: "",
      effort: "4",
      min_size: "1",
      mixed: "1",
      kmin: "0",
      kmax: "0",
      keep: "none",
    },
    ranges: {
      q: { min: 1, max: 100 },
      alpha_q: { min: 0, max: 100 },
    },
  },
  png: {
    aliases: [],
    optionPrefix: "pngOption",
    settingsKey: "png_option",
    saver: "pngsave",
    defaults: {
      compression: "9",
      interlace: "0",
      filter: "none",
      palette: "1",
      q: "75",
      dither: "1",
      bitdepth: "8",
      effort: "7",
      keep: "none",
    },
    ranges: {
      q: { min: 1, max: 100 },
      compression: { min: 0, max: 9 },
      dither: { min: 0, max: 1 },
      bitdepth: { min: 1, max: 8 },
    },
  },
  avif: {
    aliases: [],
    optionPrefix: "avifOption",
    settingsKey: "avif_option",
    saver: "heifsave",
    defaults: {
      q: "40",
      bitdepth: "8",
      lossless: "0",
      compression: "",
      effort: "4",
      subsample_mode: "off",
      encoder: "",
      keep: "none",
    },
    ranges: {
      q: { min: 1, max: 100 },
      bitdepth: { min: 1, max: 16 },
    },
  },
  gif: {
    aliases: [],
    optionPrefix: "gifOption",
    settingsKey: "gif_option",
    saver: "gifsave",
    defaults: {
      dither: "1",
      effort: "7",
      bitdepth: "6",
      interframe_maxerror: "32",
      reuse: "1",
      interpalette_maxerror: "32",
      interlace: "0",
      keep: "none",
    },
    ranges: {
      bitdepth: { min: 1, max: 8 },
      dither: { min: 0, max: 1 },
      interframe_maxerror: { min: 0, max: 32 },
      interpalette_maxerror: { min: 0, max: 256 },
    },
  },
  heif: {
    aliases: [],
    optionPrefix: "heifOption",
    settingsKey: "heif_option",
    saver: "heifsave",
    defaults: {
      q: "40",
      bitdepth: "8",
      lossless: "0",
      compression: "hevc",
      effort: "4",
      subsample_mode: "off",
      encoder: "auto",
      keep: "none",
    },
    ranges: {
      q: { min: 1, max: 100 },
      bitdepth: { min: 1, max: 16 },
    },
  },
  jp2: {
    aliases: [],
    optionPrefix: "jp2kOption",
    settingsKey: "jp2k_option",
    saver: "jp2ksave",
    defaults: {
      tile_width: "256",
      tile_height: "256",
      lossless: "0",
      q: "75",
      subsample_mode: "off",
      keep: "none",
    },
    ranges: {
      q: { min: 1, max: 100 },
      tile_width: { min: 1, max: 32768 },
      tile_height: { min: 1, max: 32768 },
    },
  },
  jxl: {
    aliases: [],
    optionPrefix: "jxlOption",
    settingsKey: "jxl_option",
    saver: "jxlsave",
    defaults: {
      q: "75",
      tier: "2",
      distance: "2",
      effort: "9",
      lossless: "0",
      keep: "none",
    },
    ranges: {
      q: { min: 1, max: 100 },
      tier: { min: 1, max: 3 },
      distance: { min: 1, max: 3 },
    },
  },
  tiff: {
    aliases: [],
    optionPrefix: "tiffOption",
    settingsKey: "tiff_option",
    saver: "tiffsave",
    defaults: {
      compression: "",
      q: "80",
      predictor: "",
      tile: "0",
      tile_width: "256",
      tile_height: "256",
      pyramid: "0",
      miniswhite: "0",
      bitdepth: "8",
      resunit: "",
      xres: "1",
      yres: "1",
      bigtiff: "0",
      properties: "0",
      region_shrink: "",
      level: "0",
      lossless: "0",
      depth: "",
      subifd: "0",
      premultiply: "0",
      keep: "",
    },
    ranges: {
      q: { min: 1, max: 100 },
      tile_width: { min: 1, max: 32768 },
      tile_height: { min: 1, max: 32768 },
      bitdepth: { min: 1, max: 8 },
      xres: { min: 1, max: 10 },
      yres: { min: 1, max: 10 },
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
