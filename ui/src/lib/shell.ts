// The web-view shell's own operations that the interface and the feedback page call, sent
// straight through the bridge: only those the back end answers for the window of each, with the
// arguments and answers the back end declares (a name it does not answer, a wrong argument or
// answer type fails the type check). Window operations always name the window the page runs in.
import { invoke } from "../bridge";
import type {
  FeedbackShellOperation,
  FeedbackShellOperationAnswers,
  FeedbackShellOperationArgs,
  NoArgs,
  ShellOperation,
  ShellOperationAnswers,
  ShellOperationArgs,
  UpdateMetadata as UpdateOffer,
} from "./contract.generated";

/** The arguments of an operation, left out where it takes none. */
type ArgsOf<Args> = Args extends NoArgs ? [] : [args: Args];

const call = <K extends ShellOperation>(operation: K, ...args: ArgsOf<ShellOperationArgs[K]>) =>
  invoke<ShellOperationAnswers[K]>(operation, args[0] ?? {});
const feedbackCall = <K extends FeedbackShellOperation>(operation: K, args: FeedbackShellOperationArgs[K]) =>
  invoke<FeedbackShellOperationAnswers[K]>(operation, args);

export const MAIN_WINDOW = "main";
export const FEEDBACK_WINDOW = "feedback-window";

/** The product's web site, opened by the sidebar and by a failed update. */
export const WEBSITE_URL: string =
  (import.meta.env.VITE_GLIMMERFOLD_WEBSITE as string | undefined) ?? "https://glimmerfold.app";

/** An update that the updater's check offers. */
export type UpdateMetadata = UpdateOffer;

export const shell = {
  minimize: () => call("plugin:window|minimize", { label: MAIN_WINDOW }),
  toggleMaximize: () => call("plugin:window|toggle_maximize", { label: MAIN_WINDOW }),
  close: () => call("plugin:window|close", { label: MAIN_WINDOW }),
  startDragging: () => call("plugin:window|start_dragging", { label: MAIN_WINDOW }),
  isMaximized: () => call("plugin:window|is_maximized", { label: MAIN_WINDOW }),
  setTheme: (value: "dark" | "light") =>
    call("plugin:window|set_theme", { label: MAIN_WINDOW, value }),
  appVersion: () => call("plugin:app|version"),
  checkUpdate: () => call("plugin:updater|check"),
  restart: () => call("plugin:process|restart"),
  openUrl: (url: string) => call("plugin:opener|open_url", { url }),
  openPath: (path: string) => call("plugin:opener|open_path", { path }),
  revealItemInDir: (path: string) =>
    call("plugin:opener|reveal_item_in_dir", { paths: [path] }),
  readFile: (path: string) => call("plugin:fs|read_file", { path }),
  /** Downloads and installs update `rid`; its progress comes as events "updater:download:<onEvent>". */
  downloadAndInstall: (rid: number, onEvent: number) =>
    call("plugin:updater|download_and_install", { rid, onEvent }),
  trackEvent: (name: string, props: Record<string, unknown>) =>
    call("plugin:veskanalytics|track_event", { name, props }),
};

/** One picture sent with the feedback: its bytes as base64. */
export interface FeedbackImage {
  name: string;
  contentType: string;
  data: string;
}

/** What the feedback form sends; the optional fields are left out when the user gave none. */
export interface FeedbackPayload {
  type: string;
  content: string;
  images: FeedbackImage[];
  contact?: string;
  rating?: number;
}

/** The feedback window's own operations. */
export const feedbackShell = {
  close: () => feedbackCall("plugin:window|close", { label: FEEDBACK_WINDOW }),
  submitFeedback: (payload: FeedbackPayload) =>
    feedbackCall("plugin:veskanalytics|submit_feedback", { payload }),
};
