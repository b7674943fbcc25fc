// Every application command the interface sends, declared once: its argument record, the check
// of its answer and its time limit. Screens call the typed functions below, never a bare name,
// so a wrong name or argument key fails to compile. The checks and the schema library are a
// chunk of their own (commandChecks.ts), fetched by the first command, so that the first
// screen is drawn without them.
import type { z } from "zod";

import type { COMMANDS } from "./commandChecks";
import type { BackendCommand, COMMAND_ARG_KEYS } from "./contract.generated";
import { invokeCommand } from "./invoke";
import type { AppConfig } from "./schemas";

/** What the back end queues for one row of the file list. */
export interface EnqueueFileInput {
  id: string;
  name: string;
  ext: string;
  /** The source file's path. */
  preview: string;
  mime: string;
}

type NoArgs = Record<string, never>;

/** Only names that the back end serves: any other is a compile error. */
type ServedOnly<T extends { [K in keyof T]: K extends BackendCommand ? unknown : never }> = T;

/** The argument record of each command, with the keys the back end reads. */
export type CommandArgs = ServedOnly<{
  get_settings: NoArgs;
  set_settings: { config: AppConfig };
  restore_settings: NoArgs;
  reset_plan: { id: string };
  get_default_out_dir: NoArgs;
  get_distribution_info: NoArgs;
  export_logs_command: NoArgs;
  get_stats: NoArgs;
  check_vips_version: NoArgs;
  pick_vips_path_dialog: NoArgs;
  install_vips_engine: NoArgs;
  check_ghostscript_version: NoArgs;
  pick_ghostscript_path_dialog: NoArgs;
  install_ghostscript_engine: NoArgs;
  check_vision_engines: NoArgs;
  pick_realesrgan_path_dialog: NoArgs;
  pick_infer_path_dialog: NoArgs;
  install_vision_engine: { id: "realesrgan" | "infer" };
  pick_out_dir_dialog: NoArgs;
  import_files_dialog: NoArgs;
  import_directory_dialog: NoArgs;
  expand_drop_paths: { paths: string[] };
  enqueue_file: { file: EnqueueFileInput };
  convert_all: { baseDirectories: string[] };
  cancel_convert: NoArgs;
  remove_file: { id: string };
  open_path: { path: string };
  generate_list_thumbnail: { path: string };
  generate_compare_preview: { path: string };
  watch_status: NoArgs;
  mcp_status: NoArgs;
  get_tray_menu: { language: string };
  run_tray_entry: { id: string };
}>;

export type CommandName = keyof CommandArgs;

// Each argument record has exactly the keys the back end reads: a key renamed on either side
// fails the type check.
type ArgKeys<T> = T extends NoArgs ? never : keyof T & string;
type Same<A, B> = [A] extends [B] ? ([B] extends [A] ? true : false) : false;
type KeysAmiss = {
  [K in CommandName]: Same<ArgKeys<CommandArgs[K]>, (typeof COMMAND_ARG_KEYS)[K][number]> extends true
    ? never
    : K;
}[CommandName];
// The error names the commands whose keys differ.
const argKeysMatch: [KeysAmiss] extends [never] ? true : KeysAmiss = true;
void argKeysMatch;

export interface CommandSpec {
  /** The answer's check; null for commands whose answer is not used. */
  schema: z.ZodType | null;
  /** Milliseconds; 0 waits however long the command takes. */
  timeout: number;
}


type Spec<K extends CommandName> = (typeof COMMANDS)[K];

let checks: typeof COMMANDS | null = null;

/** Fetches the answers' checks; the first command does it, or a caller that wants them early. */
export async function loadCommandChecks(): Promise<typeof COMMANDS> {
  checks ??= (await import("./commandChecks")).COMMANDS;
  return checks;
}

/** The checked answer of a command; `void` where the answer is not used. */
export type CommandResult<K extends CommandName> =
  Spec<K>["schema"] extends z.ZodType ? z.output<Spec<K>["schema"]> : void;

type ArgList<K extends CommandName> = CommandArgs[K] extends NoArgs ? [] : [CommandArgs[K]];

/** Sends command `name` with its declared check and time limit. */
export async function runCommand<K extends CommandName>(
  name: K,
  ...args: ArgList<K>
): Promise<CommandResult<K>> {
  const spec: CommandSpec = (checks ?? (await loadCommandChecks()))[name];
  const options = { timeout: spec.timeout || undefined };
  if (spec.schema) {
    return (await invokeCommand(name, args[0], {
      ...options,
      schema: spec.schema,
    })) as CommandResult<K>;
  }
  await invokeCommand(name, args[0], options);
  return undefined as CommandResult<K>;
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
export const enqueueFile = (file: EnqueueFileInput) => runCommand("enqueue_file", { file });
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
