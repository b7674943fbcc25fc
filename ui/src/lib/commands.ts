// Every application command the interface sends, declared once: its argument record and its
// answer (the back end's, from the contract module, with the answer's check) and its time limit.
// Screens call the typed functions below, never a bare name, so a wrong name, argument key or
// value kind, or an answer's key the back end does not write, fails to compile. The checks and
// the schema library are a chunk of their own (commandChecks.ts), fetched by the first command,
// so that the first screen is drawn without them.
import type { z } from "zod";

import type { AppConfig, CommandAnswers, CommandArgRecords, EnqueueFileInput } from "./contract.generated";
import { invokeCommand } from "./invoke";

export type { EnqueuedFile, EnqueueFileInput } from "./contract.generated";

type NoArgs = Record<string, never>;

/** The commands the interface sends; their argument records are the back end's own. */
type InterfaceCommand =
  | "get_settings"
  | "set_settings"
  | "restore_settings"
  | "reset_plan"
  | "get_default_out_dir"
  | "get_distribution_info"
  | "export_logs_command"
  | "get_stats"
  | "check_vips_version"
  | "pick_vips_path_dialog"
  | "install_vips_engine"
  | "check_ghostscript_version"
  | "pick_ghostscript_path_dialog"
  | "install_ghostscript_engine"
  | "check_vision_engines"
  | "pick_realesrgan_path_dialog"
  | "pick_infer_path_dialog"
  | "install_vision_engine"
  | "pick_out_dir_dialog"
  | "import_files_dialog"
  | "import_directory_dialog"
  | "expand_drop_paths"
  | "enqueue_files"
  | "convert_all"
  | "cancel_convert"
  | "remove_file"
  | "open_path"
  | "generate_list_thumbnail"
  | "generate_compare_preview"
  | "watch_status"
  | "mcp_status"
  | "get_tray_menu"
  | "run_tray_entry";

/** The argument record of each command, with the keys and value kinds the back end reads; the
 * engine to install is one the interface knows. */
export type CommandArgs = Pick<CommandArgRecords, InterfaceCommand> & {
  install_vision_engine: { id: "realesrgan" | "infer" };
};

export type CommandName = keyof CommandArgs;

type Checks = typeof import("./commandChecks");

let checks: Checks | null = null;

/** Fetches the answers' checks; the first command does it, or a caller that wants them early. */
export async function loadCommandChecks(): Promise<Checks> {
  checks ??= await import("./commandChecks");
  return checks;
}

/** The checked answer of a command; `void` where it answers nothing. */
export type CommandResult<K extends CommandName> = CommandAnswers[K];

type ArgList<K extends CommandName> = CommandArgs[K] extends NoArgs ? [] : [CommandArgs[K]];

/** Sends command `name` with its declared check and time limit. */
export async function runCommand<K extends CommandName>(
  name: K,
  ...args: ArgList<K>
): Promise<CommandResult<K>> {
  const { ANSWER_CHECKS, TIME_LIMITS } = checks ?? (await loadCommandChecks());
  // Indexed by a generic name, the check is only known to be some check.
  const schema: z.ZodType = ANSWER_CHECKS[name];
  return (await invokeCommand(name, args[0], {
    timeout: TIME_LIMITS[name],
    schema,
  })) as CommandResult<K>;
}

// The typed functions the screens call.
export const getSettings = () => runCommand("get_settings");
export const setSettings = (config: AppConfig) => runCommand("set_settings", { config });
export const restoreSettings = () => runCommand("restore_settings");
export const resetPlan = (id: string) => runCommand("reset_plan", { id });
export const getDefaultOutDir = () => runCommand("get_default_out_dir");
export const getDistributionInfo = () => runCommand("get_distribution_info");
export const exportLogs = () => runCommand("export_logs_command");
export const getStats = () => runCommand("get_stats");
export const checkVipsVersion = () => runCommand("check_vips_version");
export const pickVipsPathDialog = () => runCommand("pick_vips_path_dialog");
export const installVipsEngine = () => runCommand("install_vips_engine");
export const checkGhostscriptVersion = () => runCommand("check_ghostscript_version");
export const pickGhostscriptPathDialog = () => runCommand("pick_ghostscript_path_dialog");
export const installGhostscriptEngine = () => runCommand("install_ghostscript_engine");
export const checkVisionEngines = () => runCommand("check_vision_engines");
export const pickRealesrganPathDialog = () => runCommand("pick_realesrgan_path_dialog");
export const pickInferPathDialog = () => runCommand("pick_infer_path_dialog");
export const installVisionEngine = (id: CommandArgs["install_vision_engine"]["id"]) =>
  runCommand("install_vision_engine", { id });
export const pickOutDirDialog = () => runCommand("pick_out_dir_dialog");
export const importFilesDialog = () => runCommand("import_files_dialog");
export const importDirectoryDialog = () => runCommand("import_directory_dialog");
export const expandDropPaths = (paths: string[]) => runCommand("expand_drop_paths", { paths });
export const enqueueFiles = (files: EnqueueFileInput[]) => runCommand("enqueue_files", { files });
export const convertAll = (baseDirectories: string[] = []) =>
  runCommand("convert_all", { baseDirectories });
export const cancelConvert = () => runCommand("cancel_convert");
export const removeFile = (id: string) => runCommand("remove_file", { id });
export const openPath = (path: string) => runCommand("open_path", { path });
export const generateListThumbnail = (path: string) =>
  runCommand("generate_list_thumbnail", { path });
export const generateComparePreview = (path: string) =>
  runCommand("generate_compare_preview", { path });
export const watchStatus = () => runCommand("watch_status");
export const mcpStatus = () => runCommand("mcp_status");
export const getTrayMenu = (language: string) => runCommand("get_tray_menu", { language });
export const runTrayEntry = (id: string) => runCommand("run_tray_entry", { id });
