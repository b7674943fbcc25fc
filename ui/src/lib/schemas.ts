// The shapes the back end's answers must have. Checked values have their defaults filled in
// and unknown keys dropped, so `settingsSchema` must list every key of the back end's record:
// a key left out here would be sent back missing and reset by the next save.
import { z } from "zod";

const str = (fallback = "") => z.string().default(fallback);
const bool = (fallback: boolean) => z.boolean().default(fallback);
const num = (fallback: number) => z.number().default(fallback);

export const planFilterSchema = z.object({
  name: z.string(),
  argsType: z.enum(["int", "string", "bool", "json"]),
  args: z.string(),
});

export const planGroupSchema = z.object({
  enable: z.boolean(),
  name: z.string(),
  filters: z.array(planFilterSchema).default(() => []),
});

export const planSchema = z.object({
  isDefault: z.boolean(),
  enable: z.boolean(),
  id: str(),
  name: z.string(),
  version: z.string().optional(),
  groups: z.array(planGroupSchema).default(() => []),
});

export const sizeSpecSchema = z.object({
  width: z.number().nullable().optional(),
  height: z.number().nullable().optional(),
  strategy: num(0),
});

export const watermarkSchema = z.object({
  enable: bool(false),
  type: str("image"),
  image_path: str(),
  gravity: num(8),
  margin: num(20),
  scale: num(20),
  opacity: num(100),
});

export const targetSizeSchema = z.object({
  enabled: bool(false),
  bytes: num(204800),
  allow_quality: bool(true),
  allow_strip_metadata: bool(true),
  allow_downscale: bool(false),
  allow_reduce_frames: bool(false),
});

export const watchFolderSchema = z.object({
  enable: bool(false),
  dir: str(),
  plan_name: str(),
});

export const uiThemeSchema = z.object({ theme: z.string() });

export const mcpSchema = z.object({
  enabled: bool(false),
  port: num(18788),
  token: str(),
  allowedTools: z.array(z.string()).nullable().default(null),
});

/** One format's encoder record, kept as the back end wrote it. */
const encoderOption = z
  .record(z.string(), z.union([z.string(), z.number(), z.boolean()]))
  .nullable()
  .default(null);

export const settingsSchema = z.object({
  version: z.number(),
  language: str(),
  ui_theme: uiThemeSchema.default(() => ({ theme: "dark" })),
  mcp: mcpSchema.default(() => ({ enabled: false, port: 18788, token: "", allowedTools: null })),
  autostart: bool(false),
  start_minimized: bool(false),
  plans: z.array(planSchema).default(() => []),
  libvips_cmd_path: str(),
  // A record without the flag comes from a version that had no first-run guide.
  onboarding_completed: bool(true),
  default_out_dir: str(),
  overwrite_target: bool(false),
  target: str("originType"),
  convert_enable: bool(true),
  prefix: str(),
  suffix: str(),
  sizes: z.array(sizeSpecSchema).default(() => []),
  high_quality_resize: bool(true),
  svg_dpi: num(144),
  ghostscript_cmd_path: str(),
  pdf_preset: str("ebook"),
  realesrgan_cmd_path: str(),
  upscale_scale: num(0),
  infer_cmd_path: str(),
  cutout_enable: bool(false),
  cutout_model: str("birefnet_lite"),
  watermark: watermarkSchema.default(() => watermarkSchema.parse({})),
  target_size: targetSizeSchema.default(() => targetSizeSchema.parse({})),
  watch_folders: z.array(watchFolderSchema).default(() => []),
  home_dir_filter: z.string().nullable().default(null),
  jpg_option: encoderOption,
  png_option: encoderOption,
  webp_option: encoderOption,
  avif_option: encoderOption,
  gif_option: encoderOption,
  heif_option: encoderOption,
  jp2k_option: encoderOption,
  jxl_option: encoderOption,
  tiff_option: encoderOption,
});

export type AppConfig = z.output<typeof settingsSchema>;
export type Plan = z.output<typeof planSchema>;
export type PlanGroup = z.output<typeof planGroupSchema>;
export type PlanFilter = z.output<typeof planFilterSchema>;
export type SizeSpec = z.output<typeof sizeSpecSchema>;
export type WatermarkConfig = z.output<typeof watermarkSchema>;
export type TargetSizeConfig = z.output<typeof targetSizeSchema>;
export type WatchFolder = z.output<typeof watchFolderSchema>;
export type UiThemeConfig = z.output<typeof uiThemeSchema>;

export const distributionInfoSchema = z.object({
  channel: z.enum(["direct", "msstore"]),
  updaterEnabled: z.boolean(),
  checkUpdatesUiEnabled: z.boolean(),
  visionEngineDownloadEnabled: bool(true),
});
export type DistributionInfo = z.output<typeof distributionInfoSchema>;

export const formatStatSchema = z.object({ count: z.number(), savedBytes: z.number() });

export const statsSchema = z.object({
  byteCount: z.number(),
  imageCount: z.number(),
  timeCount: z.number(),
  originalByteCount: num(0),
  failCount: num(0),
  byFormat: z.record(z.string(), formatStatSchema).default(() => ({})),
});
export type Stat = z.output<typeof statsSchema>;
export type FormatStat = z.output<typeof formatStatSchema>;

export const engineVersionInfoSchema = z.object({
  found: z.boolean(),
  version: z.string().optional(),
  path: z.string().optional(),
  /** vips only: whether this build ships the engine that the one-click install enables. */
  bundled: z.boolean().optional(),
});
export type EngineVersionInfo = z.output<typeof engineVersionInfoSchema>;

export const engineInstallResultSchema = z.object({
  ok: z.boolean(),
  method: z.string(),
  path: z.string().optional(),
  version: z.string().optional(),
  code: z.string().optional(),
  detail: z.string().optional(),
});
export type EngineInstallResult = z.output<typeof engineInstallResultSchema>;

export const engineStatusSchema = z.object({
  id: z.string(),
  found: z.boolean(),
  version: z.string().optional(),
  path: z.string().optional(),
  license: z.string(),
  downloadable: z.boolean(),
  updateAvailable: z.boolean().optional(),
});
export type EngineStatus = z.output<typeof engineStatusSchema>;

export const expandedPathsSchema = z.object({
  directories: z.array(z.string()).default(() => []),
  files: z.array(z.string()).default(() => []),
});
export type ExpandedPaths = z.output<typeof expandedPathsSchema>;

export const convertAllResultSchema = z.object({ succeeded: z.number(), failed: z.number() });
export type ConvertAllResult = z.output<typeof convertAllResultSchema>;

/** One enabled watch folder as the last rebuild of the watchers left it: `state` is a code
 * ("WATCHING", or why not, such as "WATCH_DIR_MISSING"), `reason` the system's words then. */
export const watchStatusEntrySchema = z.object({
  dir: z.string(),
  planName: z.string(),
  state: z.string(),
  reason: z.string().default(""),
});
export type WatchStatusEntry = z.output<typeof watchStatusEntrySchema>;

/** The tray menu's entries, which the window offers where no tray shows them. */
export const trayMenuSchema = z.object({
  trayShown: z.boolean(),
  entries: z.array(z.object({ id: z.string(), text: z.string(), enabled: z.boolean() })),
});
export type TrayMenu = z.output<typeof trayMenuSchema>;
