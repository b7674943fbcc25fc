// Generated from the back end's tables (the commands and their answers, src/app/dispatch.cpp;
// the codes of each module's codes.hpp; the languages, src/infra/config/languages.hpp; the
// events of each module's headers; the shell's operations, src/context/shell_operations.hpp)
// by tools/contract: run `make contract` after changing one. Do not edit.
import type { MessageKey } from "../i18n/keys";

/**
 * Every command the back end serves, by its name, with how it runs: "sync" on the main
 * loop, "async" on a worker (a dialog command's dialog is shown first).
 */
export const BACKEND_COMMANDS = {
  get_os: "sync",
  get_path_info: "sync",
  get_distribution_info: "sync",
  get_default_out_dir: "sync",
  detect_system_language: "sync",
  normalize_locale: "sync",
  get_stats: "sync",
  get_settings: "sync",
  set_settings: "sync",
  restore_settings: "sync",
  reset_plan: "sync",
  check_vips_version: "sync",
  check_ghostscript_version: "sync",
  watch_status: "sync",
  open_path: "sync",
  expand_drop_paths: "sync",
  remove_file: "sync",
  cancel_convert: "sync",
  mcp_status: "sync",
  mcp_rotate_token: "sync",
  export_logs_command: "sync",
  write_frontend_error_command: "sync",
  get_tray_menu: "sync",
  run_tray_entry: "sync",
  convert_all: "async",
  enqueue_files: "async",
  import_directory_dialog: "async",
  import_files_dialog: "async",
  generate_list_thumbnail: "async",
  generate_compare_preview: "async",
  pick_out_dir_dialog: "async",
  pick_vips_path_dialog: "async",
  pick_ghostscript_path_dialog: "async",
  install_vips_engine: "async",
  install_ghostscript_engine: "async",
  pick_infer_path_dialog: "async",
  pick_realesrgan_path_dialog: "async",
  install_vision_engine: "async",
  check_vision_engines: "async",
} as const;
export type BackendCommand = keyof typeof BACKEND_COMMANDS;

/** The argument record of each command, with the keys and kinds the back end reads. */
export type CommandArgRecords = {
  get_os: NoArgs;
  get_path_info: NoArgs;
  get_distribution_info: NoArgs;
  get_default_out_dir: NoArgs;
  detect_system_language: NoArgs;
  normalize_locale: NormalizeLocaleArgs;
  get_stats: NoArgs;
  get_settings: NoArgs;
  set_settings: SetSettingsArgs;
  restore_settings: NoArgs;
  reset_plan: ResetPlanArgs;
  check_vips_version: NoArgs;
  check_ghostscript_version: NoArgs;
  watch_status: NoArgs;
  open_path: OpenPathArgs;
  expand_drop_paths: ExpandDropPathsArgs;
  remove_file: RemoveFileArgs;
  cancel_convert: NoArgs;
  mcp_status: NoArgs;
  mcp_rotate_token: NoArgs;
  export_logs_command: NoArgs;
  write_frontend_error_command: WriteFrontendErrorArgs;
  get_tray_menu: GetTrayMenuArgs;
  run_tray_entry: RunTrayEntryArgs;
  convert_all: ConvertAllArgs;
  enqueue_files: EnqueueFilesArgs;
  import_directory_dialog: NoArgs;
  import_files_dialog: NoArgs;
  generate_list_thumbnail: GenerateListThumbnailArgs;
  generate_compare_preview: GenerateComparePreviewArgs;
  pick_out_dir_dialog: NoArgs;
  pick_vips_path_dialog: NoArgs;
  pick_ghostscript_path_dialog: NoArgs;
  install_vips_engine: NoArgs;
  install_ghostscript_engine: NoArgs;
  pick_infer_path_dialog: NoArgs;
  pick_realesrgan_path_dialog: NoArgs;
  install_vision_engine: InstallVisionEngineArgs;
  check_vision_engines: NoArgs;
};

/**
 * The answer of each command as its check (answerChecks.generated.ts) gives it, with its
 * defaults filled in; void where the command answers nothing.
 */
export type CommandAnswers = {
  get_os: string;
  get_path_info: PathInfo;
  get_distribution_info: DistributionInfo;
  get_default_out_dir: string;
  detect_system_language: string;
  normalize_locale: string;
  get_stats: Stat;
  get_settings: AppConfig;
  set_settings: void;
  restore_settings: AppConfig;
  reset_plan: AppConfig;
  check_vips_version: EngineVersionInfo;
  check_ghostscript_version: EngineVersionInfo;
  watch_status: WatchStatusEntry[];
  open_path: void;
  expand_drop_paths: DropExpansion;
  remove_file: void;
  cancel_convert: void;
  mcp_status: McpStatus;
  mcp_rotate_token: string;
  export_logs_command: string;
  write_frontend_error_command: void;
  get_tray_menu: TrayMenu;
  run_tray_entry: void;
  convert_all: ConvertAllResult;
  enqueue_files: EnqueuedFile[];
  import_directory_dialog: DropExpansion;
  import_files_dialog: string[];
  generate_list_thumbnail: string | null;
  generate_compare_preview: string | null;
  pick_out_dir_dialog: string | null;
  pick_vips_path_dialog: string;
  pick_ghostscript_path_dialog: string;
  install_vips_engine: EngineInstallResult;
  install_ghostscript_engine: EngineInstallResult;
  pick_infer_path_dialog: string;
  pick_realesrgan_path_dialog: string;
  install_vision_engine: EngineInstallResult;
  check_vision_engines: EngineStatus[];
};

/**
 * The failure codes, each with the message key of its text: a failure carries its code as
 * a field of its own.
 */
export const FAILURE_MESSAGE_KEYS = {
  cancelled: "home.stopped",
  GS_NOT_FOUND: "plans.needGs",
  GS_TIMEOUT: "home.gsTimeout",
  PDF_ENCRYPTED: "home.pdfEncrypted",
  REALESRGAN_NOT_FOUND: "plans.needRealesrgan",
  REALESRGAN_NO_GPU: "home.realesrganNoGpu",
  REALESRGAN_TIMEOUT: "home.realesrganTimeout",
  CUTOUT_NOT_FOUND: "plans.needInfer",
  CUTOUT_MODEL_MISSING: "home.cutoutModelMissing",
  CUTOUT_TIMEOUT: "home.cutoutTimeout",
  PAGES_NOT_KEPT: "home.pagesNotKept",
} as const satisfies Record<string, MessageKey>;
export type FailureCode = keyof typeof FAILURE_MESSAGE_KEYS;

/** The failures of an engine's installation, which the settings screen words for each engine. */
export const INSTALL_CODES = [
  "INFER_DOWNLOAD_UNAVAILABLE",
  "download_failed",
  "extract_failed",
] as const;
export type InstallCode = (typeof INSTALL_CODES)[number];

/**
 * The codes that travel beside a "notify" notice's text, each with what the notice is
 * about: one file (its text starts with the file's name) or the whole run.
 */
export const NOTICE_CODES = {
  FILE_FAILED: "file",
  CUTOUT_SAVED_AS_PNG: "file",
  NO_ENCODER_SAVED_AS_PNG: "file",
  METADATA_KEPT: "file",
  PAGES_DROPPED: "file",
  WATERMARK_NO_COMPOSITE: "run",
  WATERMARK_NO_REPLICATE: "run",
  UPSCALE_SKIPPED_ANIMATED: "file",
  CUTOUT_SKIPPED_ANIMATED: "file",
} as const;
export type NoticeCode = keyof typeof NOTICE_CODES;
/** The notice codes worded by the failure code they carry as a field of their own. */
export type FailureNoticeCode = "FILE_FAILED";

/** Every other notice code with the message key of its text. */
export const NOTICE_MESSAGE_KEYS = {
  CUTOUT_SAVED_AS_PNG: "home.notice.cutoutPng",
  NO_ENCODER_SAVED_AS_PNG: "home.notice.svgBmpPng",
  METADATA_KEPT: "home.notice.metadataKept",
  PAGES_DROPPED: "home.notice.pagesDropped",
  WATERMARK_NO_COMPOSITE: "home.notice.watermarkNoComposite",
  WATERMARK_NO_REPLICATE: "home.notice.watermarkNoReplicate",
  UPSCALE_SKIPPED_ANIMATED: "home.notice.upscaleSkipped",
  CUTOUT_SKIPPED_ANIMATED: "home.notice.cutoutSkipped",
} as const satisfies Record<Exclude<NoticeCode, FailureNoticeCode>, MessageKey>;

/** A watch folder's state when it is watched. */
export const WATCHING = "WATCHING";

/** Every other state of a watch folder, which says why it is not, with its row's text. */
export const UNWATCHED_MESSAGE_KEYS = {
  WATCH_DIR_MISSING: "automation.stateMissing",
  WATCH_FAILED: "automation.stateFailed",
} as const satisfies Record<string, MessageKey>;
export type UnwatchedState = keyof typeof UNWATCHED_MESSAGE_KEYS;
export type WatchState = typeof WATCHING | UnwatchedState;

/**
 * Why the agent tool server that the settings enable does not run (mcp_status's "error"),
 * with the message key of its text.
 */
export const MCP_FAILURE_MESSAGE_KEYS = {
  MCP_PORT_IN_USE: "agent.portInUse",
  MCP_BIND_FAILED: "agent.bindFailed",
  MCP_TOKEN_MISSING: "agent.tokenMissing",
  MCP_PORT_ZERO: "agent.portZero",
} as const satisfies Record<string, MessageKey>;
export type McpFailure = keyof typeof MCP_FAILURE_MESSAGE_KEYS;

/** What the running agent tool server cannot do (mcp_status's "warning"), with the message key
 * of its text. */
export const MCP_WARNING_MESSAGE_KEYS = {
  MCP_IPV6_HELD: "agent.ipv6Held",
} as const satisfies Record<string, MessageKey>;
export type McpWarning = keyof typeof MCP_WARNING_MESSAGE_KEYS;

/** The interface languages, in the order the language select lists them. */
export const LANGUAGE_TAGS = [
  "en",
  "zh-CN",
  "zh-HK",
  "zh-TW",
  "fr",
  "de",
  "ja",
  "ko",
  "ru",
] as const;
export type LanguageTag = (typeof LANGUAGE_TAGS)[number];

/** Spellings that systems and older settings use for the languages. Matched exactly. */
export const LANGUAGE_ALIASES = {
  "zh": "zh-CN",
  "zh_CN": "zh-CN",
  "zh-Hans": "zh-CN",
  "zh-Hans-CN": "zh-CN",
  "zh-HK": "zh-HK",
  "zh_HK": "zh-HK",
  "zh-Hant-HK": "zh-HK",
  "zh-TW": "zh-TW",
  "zh_TW": "zh-TW",
  "zh-Hant": "zh-TW",
  "zh-Hant-TW": "zh-TW",
  "en": "en",
  "en-US": "en",
  "en-GB": "en",
  "fr": "fr",
  "fr-FR": "fr",
  "de": "de",
  "de-DE": "de",
  "ja": "ja",
  "ja-JP": "ja",
  "ko": "ko",
  "ko-KR": "ko",
  "ru": "ru",
  "ru-RU": "ru",
} as const satisfies Record<string, LanguageTag>;

/** The languages that also take every other tag beginning with them ("fr-CA" is "fr").
 * A tag is its alias's language, else itself when it is one of the languages, else the first
 * of these it begins with, else "en". */
export const LANGUAGE_PREFIXES = [
  "en",
  "fr",
  "de",
  "ja",
  "ko",
  "ru",
] as const satisfies readonly LanguageTag[];

/** What the back end tells the main window's page before its first script runs, a `PageStart`,
 * found as the page's global of this name (absent outside the program's window). */
export const PAGE_START_GLOBAL = "glimmerfoldStart";

/** Every event the back end sends the interface, with its payload. */
export type EventPayloads = {
  "conversion:start": ConversionStartPayload;
  "conversion:complete": ConversionCompletePayload;
  "conversion:stat": ConversionStatPayload;
  notify: NotifyPayload;
  "watch:processed": WatchProcessedPayload;
  "watch:error": WatchErrorPayload;
  "watch:state": WatchStatePayload;
  "engine:download": EngineDownloadProgress;
  "tray:navigate": string;
  "tray:check-updates": null;
  "tray:export-logs": null;
  "shell:window-resized": WindowResizedPayload;
  "shell:drag-enter": DragMotionPayload;
  "shell:drag-over": DragMotionPayload;
  "shell:drag-leave": DragLeavePayload;
  "shell:drag-drop": DragDropPayload;
};
export type EventName = keyof EventPayloads;

/** Where the updater's download_and_install tells its progress: this and the channel's number. */
export const UPDATER_DOWNLOAD_CHANNEL = "updater:download:";

/** The events' names, in the order above. */
export const EVENT_NAMES = [
  "conversion:start",
  "conversion:complete",
  "conversion:stat",
  "notify",
  "watch:processed",
  "watch:error",
  "watch:state",
  "engine:download",
  "tray:navigate",
  "tray:check-updates",
  "tray:export-logs",
  "shell:window-resized",
  "shell:drag-enter",
  "shell:drag-over",
  "shell:drag-leave",
  "shell:drag-drop",
] as const satisfies readonly EventName[];

/** The shell's operations that the main window's pages are granted. */
export const SHELL_GRANTS = [
  "plugin:app|bundle_type",
  "plugin:app|identifier",
  "plugin:app|name",
  "plugin:app|register_listener",
  "plugin:app|remove_listener",
  "plugin:app|version",
  "plugin:app|shell_version",
  "plugin:autostart|disable",
  "plugin:autostart|enable",
  "plugin:autostart|is_enabled",
  "plugin:dialog|ask",
  "plugin:dialog|confirm",
  "plugin:dialog|message",
  "plugin:dialog|open",
  "plugin:dialog|save",
  "plugin:event|emit",
  "plugin:event|emit_to",
  "plugin:event|listen",
  "plugin:event|unlisten",
  "plugin:fs|exists",
  "plugin:fs|mkdir",
  "plugin:fs|read_dir",
  "plugin:fs|read_file",
  "plugin:fs|read_text_file",
  "plugin:fs|read_text_file_lines",
  "plugin:fs|read_text_file_lines_next",
  "plugin:image|from_bytes",
  "plugin:image|from_path",
  "plugin:image|new",
  "plugin:image|rgba",
  "plugin:image|size",
  "plugin:menu|append",
  "plugin:menu|create_default",
  "plugin:menu|get",
  "plugin:menu|insert",
  "plugin:menu|is_checked",
  "plugin:menu|is_enabled",
  "plugin:menu|items",
  "plugin:menu|new",
  "plugin:menu|popup",
  "plugin:menu|prepend",
  "plugin:menu|remove",
  "plugin:menu|remove_at",
  "plugin:menu|set_accelerator",
  "plugin:menu|set_as_app_menu",
  "plugin:menu|set_as_help_menu_for_nsapp",
  "plugin:menu|set_as_window_menu",
  "plugin:menu|set_as_windows_menu_for_nsapp",
  "plugin:menu|set_checked",
  "plugin:menu|set_enabled",
  "plugin:menu|set_icon",
  "plugin:menu|set_text",
  "plugin:menu|text",
  "plugin:veskanalytics|track_event",
  "plugin:opener|open_url",
  "plugin:opener|open_path",
  "plugin:opener|reveal_item_in_dir",
  "plugin:path|basename",
  "plugin:path|dirname",
  "plugin:path|extname",
  "plugin:path|is_absolute",
  "plugin:path|join",
  "plugin:path|normalize",
  "plugin:path|resolve",
  "plugin:path|resolve_directory",
  "plugin:process|restart",
  "plugin:resources|close",
  "plugin:tray|get_by_id",
  "plugin:tray|new",
  "plugin:tray|remove_by_id",
  "plugin:tray|set_icon",
  "plugin:tray|set_icon_as_template",
  "plugin:tray|set_menu",
  "plugin:tray|set_show_menu_on_left_click",
  "plugin:tray|set_temp_dir_path",
  "plugin:tray|set_title",
  "plugin:tray|set_tooltip",
  "plugin:tray|set_visible",
  "plugin:updater|check",
  "plugin:updater|download",
  "plugin:updater|download_and_install",
  "plugin:updater|install",
  "plugin:webview|get_all_webviews",
  "plugin:webview|internal_toggle_devtools",
  "plugin:webview|webview_position",
  "plugin:webview|webview_size",
  "plugin:window|available_monitors",
  "plugin:window|close",
  "plugin:window|current_monitor",
  "plugin:window|cursor_position",
  "plugin:window|get_all_windows",
  "plugin:window|inner_position",
  "plugin:window|inner_size",
  "plugin:window|internal_toggle_maximize",
  "plugin:window|is_always_on_top",
  "plugin:window|is_closable",
  "plugin:window|is_decorated",
  "plugin:window|is_enabled",
  "plugin:window|is_focused",
  "plugin:window|is_fullscreen",
  "plugin:window|is_maximizable",
  "plugin:window|is_maximized",
  "plugin:window|is_minimizable",
  "plugin:window|is_minimized",
  "plugin:window|is_resizable",
  "plugin:window|is_visible",
  "plugin:window|minimize",
  "plugin:window|monitor_from_point",
  "plugin:window|outer_position",
  "plugin:window|outer_size",
  "plugin:window|primary_monitor",
  "plugin:window|scale_factor",
  "plugin:window|set_theme",
  "plugin:window|show",
  "plugin:window|start_dragging",
  "plugin:window|theme",
  "plugin:window|title",
  "plugin:window|toggle_maximize",
] as const;
export type GrantedShellOperation = (typeof SHELL_GRANTS)[number];

/** Those that the feedback window's page is granted. */
export const FEEDBACK_SHELL_GRANTS = [
  "plugin:veskanalytics|submit_feedback",
  "plugin:window|close",
] as const;
export type FeedbackGrantedShellOperation = (typeof FEEDBACK_SHELL_GRANTS)[number];

/**
 * The granted operations that the back end answers, each with its arguments and its answer
 * (src/app/shell_answers.hpp): the only ones the pages call.
 */
export type ShellOperationArgs = {
  "plugin:app|identifier": NoArgs;
  "plugin:app|name": NoArgs;
  "plugin:app|version": NoArgs;
  "plugin:event|listen": EventArgs;
  "plugin:event|unlisten": UnlistenArgs;
  "plugin:fs|read_file": PathArgs;
  "plugin:veskanalytics|track_event": Record<string, unknown>;
  "plugin:opener|open_url": UrlArgs;
  "plugin:opener|open_path": PathArgs;
  "plugin:opener|reveal_item_in_dir": PathsArgs;
  "plugin:process|restart": NoArgs;
  "plugin:updater|check": NoArgs;
  "plugin:updater|download_and_install": DownloadArgs;
  "plugin:window|available_monitors": NoArgs;
  "plugin:window|close": WindowArgs;
  "plugin:window|current_monitor": WindowArgs;
  "plugin:window|cursor_position": NoArgs;
  "plugin:window|get_all_windows": NoArgs;
  "plugin:window|inner_position": WindowArgs;
  "plugin:window|inner_size": WindowArgs;
  "plugin:window|internal_toggle_maximize": WindowArgs;
  "plugin:window|is_always_on_top": WindowArgs;
  "plugin:window|is_closable": WindowArgs;
  "plugin:window|is_decorated": WindowArgs;
  "plugin:window|is_enabled": WindowArgs;
  "plugin:window|is_focused": WindowArgs;
  "plugin:window|is_fullscreen": WindowArgs;
  "plugin:window|is_maximizable": WindowArgs;
  "plugin:window|is_maximized": WindowArgs;
  "plugin:window|is_minimizable": WindowArgs;
  "plugin:window|is_minimized": WindowArgs;
  "plugin:window|is_resizable": WindowArgs;
  "plugin:window|is_visible": WindowArgs;
  "plugin:window|minimize": WindowArgs;
  "plugin:window|monitor_from_point": PointArgs;
  "plugin:window|outer_position": WindowArgs;
  "plugin:window|outer_size": WindowArgs;
  "plugin:window|primary_monitor": NoArgs;
  "plugin:window|scale_factor": WindowArgs;
  "plugin:window|set_theme": ThemeArgs;
  "plugin:window|show": WindowArgs;
  "plugin:window|start_dragging": WindowArgs;
  "plugin:window|theme": WindowArgs;
  "plugin:window|title": WindowArgs;
  "plugin:window|toggle_maximize": WindowArgs;
};
export type ShellOperationAnswers = {
  "plugin:app|identifier": string;
  "plugin:app|name": string;
  "plugin:app|version": string;
  "plugin:event|listen": number;
  "plugin:event|unlisten": null;
  "plugin:fs|read_file": number[];
  "plugin:veskanalytics|track_event": null;
  "plugin:opener|open_url": null;
  "plugin:opener|open_path": null;
  "plugin:opener|reveal_item_in_dir": null;
  "plugin:process|restart": null;
  "plugin:updater|check": UpdateMetadata | null;
  "plugin:updater|download_and_install": null;
  "plugin:window|available_monitors": Monitor[];
  "plugin:window|close": null;
  "plugin:window|current_monitor": Monitor | null;
  "plugin:window|cursor_position": PhysicalPosition;
  "plugin:window|get_all_windows": string[];
  "plugin:window|inner_position": PhysicalPosition;
  "plugin:window|inner_size": PhysicalSize;
  "plugin:window|internal_toggle_maximize": null;
  "plugin:window|is_always_on_top": boolean;
  "plugin:window|is_closable": boolean;
  "plugin:window|is_decorated": boolean;
  "plugin:window|is_enabled": boolean;
  "plugin:window|is_focused": boolean;
  "plugin:window|is_fullscreen": boolean;
  "plugin:window|is_maximizable": boolean;
  "plugin:window|is_maximized": boolean;
  "plugin:window|is_minimizable": boolean;
  "plugin:window|is_minimized": boolean;
  "plugin:window|is_resizable": boolean;
  "plugin:window|is_visible": boolean;
  "plugin:window|minimize": null;
  "plugin:window|monitor_from_point": Monitor | null;
  "plugin:window|outer_position": PhysicalPosition;
  "plugin:window|outer_size": PhysicalSize;
  "plugin:window|primary_monitor": Monitor | null;
  "plugin:window|scale_factor": number;
  "plugin:window|set_theme": null;
  "plugin:window|show": null;
  "plugin:window|start_dragging": null;
  "plugin:window|theme": string;
  "plugin:window|title": string;
  "plugin:window|toggle_maximize": null;
};
export type ShellOperation = keyof ShellOperationArgs;

/** Those of the feedback window's page. */
export type FeedbackShellOperationArgs = {
  "plugin:veskanalytics|submit_feedback": Record<string, unknown>;
  "plugin:window|close": WindowArgs;
};
export type FeedbackShellOperationAnswers = {
  "plugin:veskanalytics|submit_feedback": unknown;
  "plugin:window|close": null;
};
export type FeedbackShellOperation = keyof FeedbackShellOperationArgs;

// The records above, as the back end's field tables declare them.
export type NoArgs = Record<string, never>;
export type PathInfo = {
  appDataDir: string | null;
  logDir: string;
  tempDir: string;
  os: string;
};
export type DistributionInfo = {
  channel: "direct" | "msstore";
  updaterEnabled: boolean;
  checkUpdatesUiEnabled: boolean;
  visionEngineDownloadEnabled: boolean;
};
export type NormalizeLocaleArgs = {
  locale: string;
};
export type FormatStat = {
  count: number;
  savedBytes: number;
};
export type Stat = {
  byteCount: number;
  imageCount: number;
  timeCount: number;
  originalByteCount: number;
  failCount: number;
  byFormat: Record<string, FormatStat>;
};
export type UiThemeConfig = {
  theme: string;
};
export type McpConfig = {
  enabled: boolean;
  port: number;
  token: string;
  allowedTools: string[] | null;
};
export type SizeSpec = {
  width?: number;
  height?: number;
  strategy: number;
};
export type WatermarkConfig = {
  enable: boolean;
  type: string;
  image_path: string;
  gravity: number;
  margin: number;
  scale: number;
  opacity: number;
};
export type TargetSizeConfig = {
  enabled: boolean;
  bytes: number;
  allow_quality: boolean;
  allow_strip_metadata: boolean;
  allow_downscale: boolean;
  allow_reduce_frames: boolean;
};
export type WatchFolder = {
  enable: boolean;
  dir: string;
  plan_name: string;
};
export type PlanFilter = {
  name: string;
  argsType: "int" | "string" | "bool" | "json";
  args: string;
};
export type PlanGroup = {
  enable: boolean;
  name: string;
  filters: PlanFilter[];
};
export type Plan = {
  isDefault: boolean;
  enable: boolean;
  id: string;
  name: string;
  version: string;
  groups: PlanGroup[];
};
export type JpgOption = {
  q: number;
  interlace: boolean;
  optimize_coding: boolean;
  trellis_quant: boolean;
  overshoot_deringing: boolean;
  optimize_scans: boolean;
  quant_table: number;
  restart_interval: number;
  subsample_mode: string;
  keep: string;
};
export type PngOption = {
  compression: number;
  interlace: boolean;
  filter: string;
  palette: boolean;
  q: number;
  dither: number;
  bitdepth: number;
  effort: number;
  keep: string;
};
export type WebpOption = {
  q: number;
  alpha_q: number;
  lossless: boolean;
  near_lossless: boolean;
  smart_subsample: boolean;
  preset: string;
  effort: number;
  min_size: boolean;
  mixed: boolean;
  kmin: number;
  kmax: number;
  keep: string;
};
export type AvifOption = {
  q: number;
  bitdepth: number;
  lossless: boolean;
  compression: string;
  effort: number;
  subsample_mode: string;
  encoder: string;
  keep: string;
};
export type GifOption = {
  dither: number;
  effort: number;
  bitdepth: number;
  interframe_maxerror: number;
  reuse: boolean;
  interpalette_maxerror: number;
  interlace: boolean;
  keep: string;
};
export type HeifOption = {
  q: number;
  bitdepth: number;
  lossless: boolean;
  compression: string;
  effort: number;
  subsample_mode: string;
  encoder: string;
  keep: string;
};
export type Jp2kOption = {
  tile_width: number;
  tile_height: number;
  lossless: boolean;
  q: number;
  subsample_mode: string;
  keep: string;
};
export type JxlOption = {
  q: number;
  tier: number;
  distance: number;
  effort: number;
  lossless: boolean;
  keep: string;
};
export type TiffOption = {
  compression: string;
  q: number;
  predictor: string;
  tile: boolean;
  tile_width: number;
  tile_height: number;
  pyramid: boolean;
  miniswhite: boolean;
  bitdepth: number;
  resunit: string;
  xres: number;
  yres: number;
  bigtiff: boolean;
  properties: boolean;
  region_shrink: string;
  level: number;
  lossless: boolean;
  depth: string;
  subifd: boolean;
  premultiply: boolean;
  keep: string;
};
export type AppConfig = {
  version: number;
  language: string;
  ui_theme: UiThemeConfig;
  autostart: boolean;
  start_minimized: boolean;
  mcp: McpConfig;
  libvips_cmd_path: string;
  onboarding_completed: boolean;
  default_out_dir: string;
  overwrite_target: boolean;
  target: string;
  convert_enable: boolean;
  prefix: string;
  suffix: string;
  sizes: SizeSpec[];
  high_quality_resize: boolean;
  svg_dpi: number;
  ghostscript_cmd_path: string;
  pdf_preset: string;
  realesrgan_cmd_path: string;
  upscale_scale: number;
  infer_cmd_path: string;
  cutout_enable: boolean;
  cutout_model: string;
  watermark: WatermarkConfig;
  target_size: TargetSizeConfig;
  watch_folders: WatchFolder[];
  home_dir_filter: string | null;
  plans: Plan[];
  jpg_option: JpgOption | null;
  png_option: PngOption | null;
  webp_option: WebpOption | null;
  avif_option: AvifOption | null;
  gif_option: GifOption | null;
  heif_option: HeifOption | null;
  jp2k_option: Jp2kOption | null;
  jxl_option: JxlOption | null;
  tiff_option: TiffOption | null;
};
export type SetSettingsArgs = {
  config: AppConfig;
};
export type ResetPlanArgs = {
  id: string;
};
export type EngineVersionInfo = {
  found: boolean;
  version?: string;
  path?: string;
  bundled?: boolean;
};
export type WatchStatusEntry = {
  dir: string;
  planName: string;
  state: string;
  reason: string;
};
export type OpenPathArgs = {
  path: string;
};
export type ExpandDropPathsArgs = {
  paths: string[];
};
export type DropExpansion = {
  directories: string[];
  files: string[];
};
export type RemoveFileArgs = {
  id: string;
};
export type McpStatus = {
  enabled: boolean;
  port: number;
  running: boolean;
  tokenSet: boolean;
  error?: string;
  reason?: string;
  warning?: string;
};
export type WriteFrontendErrorArgs = {
  error: string;
};
export type GetTrayMenuArgs = {
  language: string;
};
export type TrayMenuEntry = {
  id: string;
  text: string;
  enabled: boolean;
};
export type TrayMenu = {
  trayShown: boolean;
  entries: TrayMenuEntry[];
};
export type RunTrayEntryArgs = {
  id: string;
};
export type ConvertAllArgs = {
  baseDirectories: string[];
};
export type ConvertAllResult = {
  succeeded: number;
  failed: number;
};
export type EnqueueFileInput = {
  id: string;
  name: string;
  ext: string;
  preview: string;
};
export type EnqueueFilesArgs = {
  files: EnqueueFileInput[];
};
export type EnqueuedFile = {
  id: string;
  format: string;
  error?: string;
};
export type GenerateListThumbnailArgs = {
  path: string;
};
export type GenerateComparePreviewArgs = {
  path: string;
};
export type EngineInstallResult = {
  ok: boolean;
  method: string;
  path?: string;
  version?: string;
  code?: string;
  detail?: string;
};
export type InstallVisionEngineArgs = {
  id: string;
};
export type EngineStatus = {
  id: string;
  found: boolean;
  version?: string;
  path?: string;
  license: string;
  downloadable: boolean;
  updateAvailable: boolean;
};
export type PageStart = {
  systemLanguage: string;
};
export type ConversionStartPayload = {
  id: string;
};
export type ConversionCompletePayload = {
  id: string;
  path: string;
  size: number;
  beforeSize: number;
  targetReached: boolean;
  error?: string;
  failure?: FailureCode;
};
export type ConversionStatPayload = {
  count: number;
  savings: number;
  time: number;
};
export type NotifyPayload = {
  level: "info" | "warn";
  message: string;
  code: NoticeCode;
  id?: string;
  failure?: FailureCode;
};
export type WatchProcessedPayload = {
  file: string;
  output: string;
  savedBytes: number;
  planName: string;
  dir: string;
};
export type WatchErrorPayload = {
  file: string;
  dir: string;
  error: string;
  failure?: FailureCode;
};
export type WatchStatePayload = {
  dir: string;
  state: string;
  reason: string;
};
export type EngineDownloadProgress = {
  id: string;
  received: number;
  total?: number;
};
export type WindowResizedPayload = {
  label: string;
  width: number;
  height: number;
};
export type Position = {
  x: number;
  y: number;
};
export type DragMotionPayload = {
  position: Position;
};
export type DragLeavePayload = Record<string, never>;
export type DragDropPayload = {
  paths: string[];
  position: Position;
};
export type WindowArgs = {
  label?: string;
};
export type EventArgs = {
  event: string;
};
export type UnlistenArgs = {
  event: string;
  eventId: number;
};
export type PathArgs = {
  path: string;
};
export type UrlArgs = {
  url: string;
};
export type PathsArgs = {
  paths: string[];
};
export type UpdateMetadata = {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string;
};
export type DownloadArgs = {
  rid: number;
  onEvent: number;
};
export type PhysicalPosition = {
  x: number;
  y: number;
};
export type PhysicalSize = {
  width: number;
  height: number;
};
export type Monitor = {
  name: string;
  position: PhysicalPosition;
  size: PhysicalSize;
  scaleFactor: number;
};
export type PointArgs = {
  x: number;
  y: number;
};
export type ThemeArgs = {
  label?: string;
  value: "light" | "dark" | null;
};
