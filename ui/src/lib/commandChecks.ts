// The check of each command's answer and its time limit (see commands.ts, which fetches this
// module with the first command).
import { z } from "zod";

import type { CommandName, CommandSpec } from "./commands";
import {
  convertAllResultSchema,
  distributionInfoSchema,
  engineInstallResultSchema,
  engineStatusSchema,
  engineVersionInfoSchema,
  expandedPathsSchema,
  mcpStatusSchema,
  settingsSchema,
  statsSchema,
  trayMenuSchema,
  watchStatusEntrySchema,
} from "./schemas";

const SECOND = 1000;
const none = { schema: null, timeout: 0 } as const;
const checked = <S extends z.ZodType>(schema: S, timeout = 0) => ({ schema, timeout });

export const COMMANDS = {
  get_settings: checked(settingsSchema),
  set_settings: none,
  restore_settings: checked(settingsSchema),
  reset_plan: checked(settingsSchema),
  get_default_out_dir: checked(z.string()),
  get_distribution_info: checked(distributionInfoSchema),
  export_logs_command: checked(z.string()),
  get_stats: checked(statsSchema),
  check_vips_version: checked(engineVersionInfoSchema),
  pick_vips_path_dialog: checked(z.string()),
  install_vips_engine: checked(engineInstallResultSchema, 900 * SECOND),
  check_ghostscript_version: checked(engineVersionInfoSchema),
  pick_ghostscript_path_dialog: checked(z.string()),
  install_ghostscript_engine: checked(engineInstallResultSchema, 900 * SECOND),
  check_vision_engines: checked(z.array(engineStatusSchema)),
  pick_realesrgan_path_dialog: checked(z.string()),
  pick_infer_path_dialog: checked(z.string()),
  install_vision_engine: checked(engineInstallResultSchema, 1800 * SECOND),
  pick_out_dir_dialog: checked(z.string()),
  import_files_dialog: checked(z.array(z.string())),
  import_directory_dialog: checked(expandedPathsSchema.nullable()),
  expand_drop_paths: checked(expandedPathsSchema),
  enqueue_file: checked(z.null()),
  // A batch runs as long as it takes: never cut off.
  convert_all: checked(convertAllResultSchema, 0),
  cancel_convert: none,
  remove_file: none,
  open_path: none,
  generate_list_thumbnail: checked(z.string().nullable(), 30 * SECOND),
  // A whole picture rendered anew: large scans take a while.
  generate_compare_preview: checked(z.string().nullable(), 120 * SECOND),
  watch_status: checked(z.array(watchStatusEntrySchema)),
  mcp_status: checked(mcpStatusSchema),
  get_tray_menu: checked(trayMenuSchema),
  run_tray_entry: none,
} as const satisfies Record<CommandName, CommandSpec>;
