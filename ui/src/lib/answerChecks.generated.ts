// Generated from the back end's command table and its answers' records (src/app/dispatch.cpp)
// by tools/contract, with the contract module: run `make contract` after changing one. Do
// not edit. Fetched with the first command (lib/commandChecks.ts), so that the first screen
// is drawn without the schema library.
import { z } from "zod";

import type * as C from "./contract.generated";

// The answers' records.
export const PathInfoCheck = z.object({
  appDataDir: z.string().nullable().default(null),
  logDir: z.string().default(""),
  tempDir: z.string().default(""),
  os: z.string().default(""),
}) satisfies z.ZodType<C.PathInfo>;
export const DistributionInfoCheck = z.object({
  channel: z.enum(["direct", "msstore"]),
  updaterEnabled: z.boolean(),
  checkUpdatesUiEnabled: z.boolean(),
  visionEngineDownloadEnabled: z.boolean().default(true),
}) satisfies z.ZodType<C.DistributionInfo>;
export const FormatStatCheck = z.object({
  count: z.number(),
  savedBytes: z.number(),
}) satisfies z.ZodType<C.FormatStat>;
export const StatCheck = z.object({
  byteCount: z.number(),
  imageCount: z.number(),
  timeCount: z.number(),
  originalByteCount: z.number().default(0),
  failCount: z.number().default(0),
  byFormat: z.record(z.string(), FormatStatCheck).default(() => ({})),
}) satisfies z.ZodType<C.Stat>;
export const UiThemeConfigCheck = z.object({
  theme: z.string().default("dark"),
}) satisfies z.ZodType<C.UiThemeConfig>;
export const McpConfigCheck = z.object({
  enabled: z.boolean().default(false),
  port: z.number().default(18788),
  token: z.string().default(""),
  allowedTools: z.array(z.string()).nullable().default(null),
}) satisfies z.ZodType<C.McpConfig>;
export const SizeSpecCheck = z.object({
  width: z.number().optional(),
  height: z.number().optional(),
  strategy: z.number().default(0),
}) satisfies z.ZodType<C.SizeSpec>;
export const WatermarkConfigCheck = z.object({
  enable: z.boolean().default(false),
  type: z.string().default("image"),
  image_path: z.string().default(""),
  gravity: z.number().default(8),
  margin: z.number().default(20),
  scale: z.number().default(20),
  opacity: z.number().default(100),
}) satisfies z.ZodType<C.WatermarkConfig>;
export const TargetSizeConfigCheck = z.object({
  enabled: z.boolean().default(false),
  bytes: z.number().default(204800),
  allow_quality: z.boolean().default(true),
  allow_strip_metadata: z.boolean().default(true),
  allow_downscale: z.boolean().default(false),
  allow_reduce_frames: z.boolean().default(false),
}) satisfies z.ZodType<C.TargetSizeConfig>;
export const WatchFolderCheck = z.object({
  enable: z.boolean().default(false),
  dir: z.string().default(""),
  plan_name: z.string().default(""),
}) satisfies z.ZodType<C.WatchFolder>;
export const PlanFilterCheck = z.object({
  name: z.string(),
  argsType: z.enum(["int", "string", "bool", "json"]),
  args: z.string(),
}) satisfies z.ZodType<C.PlanFilter>;
export const PlanGroupCheck = z.object({
  enable: z.boolean(),
  name: z.string(),
  filters: z.array(PlanFilterCheck).default(() => []),
}) satisfies z.ZodType<C.PlanGroup>;
export const PlanCheck = z.object({
  isDefault: z.boolean(),
  enable: z.boolean(),
  id: z.string().default(""),
  name: z.string(),
  version: z.string().default(""),
  groups: z.array(PlanGroupCheck).default(() => []),
}) satisfies z.ZodType<C.Plan>;
export const JpgOptionCheck = z.object({
  q: z.number().default(75),
  interlace: z.boolean().default(false),
  optimize_coding: z.boolean().default(true),
  trellis_quant: z.boolean().default(false),
  overshoot_deringing: z.boolean().default(false),
  optimize_scans: z.boolean().default(false),
  quant_table: z.number().default(3),
  restart_interval: z.number().default(16),
  subsample_mode: z.string().default("off"),
  keep: z.string().default("none"),
}) satisfies z.ZodType<C.JpgOption>;
export const PngOptionCheck = z.object({
  compression: z.number().default(9),
  interlace: z.boolean().default(false),
  filter: z.string().default("none"),
  palette: z.boolean().default(true),
  q: z.number().default(75),
  dither: z.number().default(1.0),
  bitdepth: z.number().default(8),
  effort: z.number().default(7),
  keep: z.string().default("none"),
}) satisfies z.ZodType<C.PngOption>;
export const WebpOptionCheck = z.object({
  q: z.number().default(80),
  alpha_q: z.number().default(100),
  lossless: z.boolean().default(false),
  near_lossless: z.boolean().default(false),
  smart_subsample: z.boolean().default(true),
  preset: z.string().default(""),
  effort: z.number().default(4),
  min_size: z.boolean().default(true),
  mixed: z.boolean().default(true),
  kmin: z.number().default(0),
  kmax: z.number().default(0),
  keep: z.string().default("none"),
}) satisfies z.ZodType<C.WebpOption>;
export const AvifOptionCheck = z.object({
  q: z.number().default(40),
  bitdepth: z.number().default(8),
  lossless: z.boolean().default(false),
  compression: z.string().default(""),
  effort: z.number().default(4),
  subsample_mode: z.string().default("off"),
  encoder: z.string().default(""),
  keep: z.string().default("none"),
}) satisfies z.ZodType<C.AvifOption>;
export const GifOptionCheck = z.object({
  dither: z.number().default(1),
  effort: z.number().default(7),
  bitdepth: z.number().default(6),
  interframe_maxerror: z.number().default(32.0),
  reuse: z.boolean().default(true),
  interpalette_maxerror: z.number().default(32.0),
  interlace: z.boolean().default(false),
  keep: z.string().default("none"),
}) satisfies z.ZodType<C.GifOption>;
export const HeifOptionCheck = z.object({
  q: z.number().default(40),
  bitdepth: z.number().default(8),
  lossless: z.boolean().default(false),
  compression: z.string().default("hevc"),
  effort: z.number().default(4),
  subsample_mode: z.string().default("off"),
  encoder: z.string().default("auto"),
  keep: z.string().default("none"),
}) satisfies z.ZodType<C.HeifOption>;
export const Jp2kOptionCheck = z.object({
  tile_width: z.number().default(256),
  tile_height: z.number().default(256),
  lossless: z.boolean().default(false),
  q: z.number().default(75),
  subsample_mode: z.string().default("off"),
  keep: z.string().default("none"),
}) satisfies z.ZodType<C.Jp2kOption>;
export const JxlOptionCheck = z.object({
  q: z.number().default(75),
  tier: z.number().default(2),
  distance: z.number().default(2.0),
  effort: z.number().default(9),
  lossless: z.boolean().default(false),
  keep: z.string().default("none"),
}) satisfies z.ZodType<C.JxlOption>;
export const TiffOptionCheck = z.object({
  compression: z.string().default(""),
  q: z.number().default(80),
  predictor: z.string().default(""),
  tile: z.boolean().default(false),
  tile_width: z.number().default(256),
  tile_height: z.number().default(256),
  pyramid: z.boolean().default(false),
  miniswhite: z.boolean().default(false),
  bitdepth: z.number().default(8),
  resunit: z.string().default(""),
  xres: z.number().default(1.0),
  yres: z.number().default(1.0),
  bigtiff: z.boolean().default(false),
  properties: z.boolean().default(false),
  region_shrink: z.string().default(""),
  level: z.number().default(0),
  lossless: z.boolean().default(false),
  depth: z.string().default(""),
  subifd: z.boolean().default(false),
  premultiply: z.boolean().default(false),
  keep: z.string().default(""),
}) satisfies z.ZodType<C.TiffOption>;
export const AppConfigCheck = z.object({
  version: z.number(),
  language: z.string().default(""),
  ui_theme: UiThemeConfigCheck.default(() => UiThemeConfigCheck.parse({})),
  autostart: z.boolean().default(false),
  start_minimized: z.boolean().default(false),
  mcp: McpConfigCheck.default(() => McpConfigCheck.parse({})),
  libvips_cmd_path: z.string().default(""),
  onboarding_completed: z.boolean().default(true),
  default_out_dir: z.string().default(""),
  overwrite_target: z.boolean().default(false),
  target: z.string().default("originType"),
  convert_enable: z.boolean().default(true),
  prefix: z.string().default(""),
  suffix: z.string().default(""),
  sizes: z.array(SizeSpecCheck).default(() => []),
  high_quality_resize: z.boolean().default(true),
  svg_dpi: z.number().default(144),
  ghostscript_cmd_path: z.string().default(""),
  pdf_preset: z.string().default("ebook"),
  realesrgan_cmd_path: z.string().default(""),
  upscale_scale: z.number().default(0),
  infer_cmd_path: z.string().default(""),
  cutout_enable: z.boolean().default(false),
  cutout_model: z.string().default("birefnet_lite"),
  watermark: WatermarkConfigCheck.default(() => WatermarkConfigCheck.parse({})),
  target_size: TargetSizeConfigCheck.default(() => TargetSizeConfigCheck.parse({})),
  watch_folders: z.array(WatchFolderCheck).default(() => []),
  home_dir_filter: z.string().nullable().default(null),
  plans: z.array(PlanCheck).default(() => []),
  jpg_option: JpgOptionCheck.nullable().default(null),
  png_option: PngOptionCheck.nullable().default(null),
  webp_option: WebpOptionCheck.nullable().default(null),
  avif_option: AvifOptionCheck.nullable().default(null),
  gif_option: GifOptionCheck.nullable().default(null),
  heif_option: HeifOptionCheck.nullable().default(null),
  jp2k_option: Jp2kOptionCheck.nullable().default(null),
  jxl_option: JxlOptionCheck.nullable().default(null),
  tiff_option: TiffOptionCheck.nullable().default(null),
}) satisfies z.ZodType<C.AppConfig>;
export const EngineVersionInfoCheck = z.object({
  found: z.boolean(),
  version: z.string().optional(),
  path: z.string().optional(),
  bundled: z.boolean().optional(),
}) satisfies z.ZodType<C.EngineVersionInfo>;
export const WatchStatusEntryCheck = z.object({
  dir: z.string(),
  planName: z.string(),
  state: z.string(),
  reason: z.string().default(""),
}) satisfies z.ZodType<C.WatchStatusEntry>;
export const DropExpansionCheck = z.object({
  directories: z.array(z.string()).default(() => []),
  files: z.array(z.string()).default(() => []),
}) satisfies z.ZodType<C.DropExpansion>;
export const McpStatusCheck = z.object({
  enabled: z.boolean(),
  port: z.number(),
  running: z.boolean(),
  tokenSet: z.boolean(),
  error: z.string().optional(),
  reason: z.string().optional(),
  warning: z.string().optional(),
}) satisfies z.ZodType<C.McpStatus>;
export const TrayMenuEntryCheck = z.object({
  id: z.string(),
  text: z.string(),
  enabled: z.boolean(),
}) satisfies z.ZodType<C.TrayMenuEntry>;
export const TrayMenuCheck = z.object({
  trayShown: z.boolean(),
  entries: z.array(TrayMenuEntryCheck),
}) satisfies z.ZodType<C.TrayMenu>;
export const ConvertAllResultCheck = z.object({
  succeeded: z.number(),
  failed: z.number(),
}) satisfies z.ZodType<C.ConvertAllResult>;
export const EnqueuedFileCheck = z.object({
  id: z.string(),
  format: z.string(),
  error: z.string().optional(),
}) satisfies z.ZodType<C.EnqueuedFile>;
export const EngineInstallResultCheck = z.object({
  ok: z.boolean(),
  method: z.string(),
  path: z.string().optional(),
  version: z.string().optional(),
  code: z.string().optional(),
  detail: z.string().optional(),
}) satisfies z.ZodType<C.EngineInstallResult>;
export const EngineStatusCheck = z.object({
  id: z.string(),
  found: z.boolean(),
  version: z.string().optional(),
  path: z.string().optional(),
  license: z.string(),
  downloadable: z.boolean(),
  updateAvailable: z.boolean().default(false),
}) satisfies z.ZodType<C.EngineStatus>;

/** The check of each command's answer. */
export const ANSWER_CHECKS = {
  get_os: z.string(),
  get_path_info: PathInfoCheck,
  get_distribution_info: DistributionInfoCheck,
  get_default_out_dir: z.string(),
  detect_system_language: z.string(),
  normalize_locale: z.string(),
  get_stats: StatCheck,
  get_settings: AppConfigCheck,
  set_settings: z.null().transform(() => undefined),
  restore_settings: AppConfigCheck,
  reset_plan: AppConfigCheck,
  check_vips_version: EngineVersionInfoCheck,
  check_ghostscript_version: EngineVersionInfoCheck,
  watch_status: z.array(WatchStatusEntryCheck),
  open_path: z.null().transform(() => undefined),
  expand_drop_paths: DropExpansionCheck,
  remove_file: z.null().transform(() => undefined),
  cancel_convert: z.null().transform(() => undefined),
  mcp_status: McpStatusCheck,
  mcp_rotate_token: z.string(),
  export_logs_command: z.string(),
  write_frontend_error_command: z.null().transform(() => undefined),
  get_tray_menu: TrayMenuCheck,
  run_tray_entry: z.null().transform(() => undefined),
  convert_all: ConvertAllResultCheck,
  enqueue_files: z.array(EnqueuedFileCheck),
  import_directory_dialog: DropExpansionCheck,
  import_files_dialog: z.array(z.string()),
  generate_list_thumbnail: z.string().nullable(),
  generate_compare_preview: z.string().nullable(),
  pick_out_dir_dialog: z.string().nullable(),
  pick_vips_path_dialog: z.string(),
  pick_ghostscript_path_dialog: z.string(),
  install_vips_engine: EngineInstallResultCheck,
  install_ghostscript_engine: EngineInstallResultCheck,
  pick_infer_path_dialog: z.string(),
  pick_realesrgan_path_dialog: z.string(),
  install_vision_engine: EngineInstallResultCheck,
  check_vision_engines: z.array(EngineStatusCheck),
} as const satisfies {
  [K in C.BackendCommand]: z.ZodType<C.CommandAnswers[K]>;
};
