// The shapes the back end's answers must have. Checked values have their defaults filled in
// and unknown keys dropped, so `settingsSchema` must list every key of the back end's record:
// a key left out here would be sent back missing and reset by the next save. The defaults are
// the back end's own (RECORD_DEFAULTS, written from its field tables).
import { z } from "zod";

import { OUTPUT_FORMATS, RECORD_DEFAULTS } from "./formatTable.generated";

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

const D = RECORD_DEFAULTS;

export const sizeSpecSchema = z.object({
  width: z.number().nullable().optional(),
  height: z.number().nullable().optional(),
  strategy: num(D.SizeSpec.strategy),
});

const W = D.WatermarkConfig;
export const watermarkSchema = z.object({
  enable: bool(W.enable),
  type: str(W.type),
  image_path: str(W.image_path),
  gravity: num(W.gravity),
  margin: num(W.margin),
  scale: num(W.scale),
  opacity: num(W.opacity),
});

const T = D.TargetSizeConfig;
export const targetSizeSchema = z.object({
  enabled: bool(T.enabled),
  bytes: num(T.bytes),
  allow_quality: bool(T.allow_quality),
  allow_strip_metadata: bool(T.allow_strip_metadata),
  allow_downscale: bool(T.allow_downscale),
  allow_reduce_frames: bool(T.allow_reduce_frames),
});

export const watchFolderSchema = z.object({
  enable: bool(D.WatchFolder.enable),
  dir: str(D.WatchFolder.dir),
  plan_name: str(D.WatchFolder.plan_name),
});

export const uiThemeSchema = z.object({ theme: z.string() });

const M = D.McpConfig;
export const mcpSchema = z.object({
  enabled: bool(M.enabled),
  port: num(M.port),
  token: str(M.token),
  allowedTools: z.array(z.string()).nullable().default(null),
});

/** One format's encoder record, kept as the back end wrote it. */
const encoderOption = z
  .record(z.string(), z.union([z.string(), z.number(), z.boolean()]))
  .nullable()
  .default(null);

type SettingsKey = (typeof OUTPUT_FORMATS)[keyof typeof OUTPUT_FORMATS]["settingsKey"];
/** The encoder record of every output format of the back end's table, by its settings key. */
const encoderOptions = Object.fromEntries(
  Object.values(OUTPUT_FORMATS).map((format) => [format.settingsKey, encoderOption]),
) as { [K in SettingsKey]: typeof encoderOption };

const A = D.AppConfig;
export const settingsSchema = z.object({
  version: z.number(),
  language: str(),
  ui_theme: uiThemeSchema.default(() => ({ ...D.UiThemeConfig })),
  mcp: mcpSchema.default(() => mcpSchema.parse({})),
  autostart: bool(A.autostart),
  start_minimized: bool(A.start_minimized),
  plans: z.array(planSchema).default(() => []),
  libvips_cmd_path: str(A.libvips_cmd_path),
  // A record without the flag comes from a version that had no first-run guide.
  onboarding_completed: bool(A.onboarding_completed),
  default_out_dir: str(A.default_out_dir),
  overwrite_target: bool(A.overwrite_target),
  target: str(A.target),
  convert_enable: bool(A.convert_enable),
  prefix: str(A.prefix),
  suffix: str(A.suffix),
  sizes: z.array(sizeSpecSchema).default(() => []),
  high_quality_resize: bool(A.high_quality_resize),
  svg_dpi: num(A.svg_dpi),
  ghostscript_cmd_path: str(A.ghostscript_cmd_path),
  pdf_preset: str(A.pdf_preset),
  realesrgan_cmd_path: str(A.realesrgan_cmd_path),
  upscale_scale: num(A.upscale_scale),
  infer_cmd_path: str(A.infer_cmd_path),
  cutout_enable: bool(A.cutout_enable),
  cutout_model: str(A.cutout_model),
  watermark: watermarkSchema.default(() => watermarkSchema.parse({})),
  target_size: targetSizeSchema.default(() => targetSizeSchema.parse({})),
  watch_folders: z.array(watchFolderSchema).default(() => []),
  home_dir_filter: z.string().nullable().default(null),
  ...encoderOptions,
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

/** The agent tool server as it runs: `error`, present when the last start failed and nothing
 * has run since, is a code (MCP_FAILURES) and `reason` the system's words then. */
export const mcpStatusSchema = z.object({
  enabled: z.boolean(),
  port: z.number(),
  running: z.boolean(),
  tokenSet: z.boolean(),
  error: z.string().optional(),
  reason: z.string().default(""),
});
export type McpStatus = z.output<typeof mcpStatusSchema>;

/** The tray menu's entries, which the window offers where no tray shows them. */
export const trayMenuSchema = z.object({
  trayShown: z.boolean(),
  entries: z.array(z.object({ id: z.string(), text: z.string(), enabled: z.boolean() })),
});
export type TrayMenu = z.output<typeof trayMenuSchema>;
