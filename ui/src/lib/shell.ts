// The web-view shell's own operations that the interface and the feedback page call, sent
// straight through the bridge: only those the back end grants the window of each (a name it
// does not grant fails the type check). Window operations always name the window the page runs
// in.
import { invoke } from "../bridge";
import type { FeedbackShellOperation, ShellOperation } from "./contract.generated";

const call = <T>(operation: ShellOperation, args?: Record<string, unknown>) =>
  invoke<T>(operation, args);
const feedbackCall = <T>(operation: FeedbackShellOperation, args?: Record<string, unknown>) =>
  invoke<T>(operation, args);

export const MAIN_WINDOW = "main";
export const FEEDBACK_WINDOW = "feedback-window";

/** The product's web site, opened by the sidebar and by a failed update. */
export const WEBSITE_URL: string =
  (import.meta.env.VITE_GLIMMERFOLD_WEBSITE as string | undefined) ?? "https://glimmerfold.app";

export interface UpdateMetadata {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string;
  body?: string;
  rawJson?: unknown;
}

export const shell = {
  minimize: () => call<null>("plugin:window|minimize", { label: MAIN_WINDOW }),
  toggleMaximize: () => call<null>("plugin:window|toggle_maximize", { label: MAIN_WINDOW }),
  close: () => call<null>("plugin:window|close", { label: MAIN_WINDOW }),
  startDragging: () => call<null>("plugin:window|start_dragging", { label: MAIN_WINDOW }),
  isMaximized: () => call<boolean>("plugin:window|is_maximized", { label: MAIN_WINDOW }),
  setTheme: (value: "dark" | "light") =>
    call<null>("plugin:window|set_theme", { label: MAIN_WINDOW, value }),
  appVersion: () => call<string>("plugin:app|version"),
  checkUpdate: () => call<UpdateMetadata | null>("plugin:updater|check", {}),
  restart: () => call<null>("plugin:process|restart"),
  openUrl: (url: string) => call<null>("plugin:opener|open_url", { url }),
  openPath: (path: string) => call<null>("plugin:opener|open_path", { path }),
  revealItemInDir: (path: string) =>
    call<null>("plugin:opener|reveal_item_in_dir", { paths: [path] }),
  readFile: (path: string) => call<number[]>("plugin:fs|read_file", { path }),
  /** Downloads and installs update `rid`; its progress comes as events "updater:download:<onEvent>". */
  downloadAndInstall: (rid: number, onEvent: number) =>
    call<null>("plugin:updater|download_and_install", { rid, onEvent }),
  trackEvent: (name: string, props: Record<string, unknown>) =>
    call<null>("plugin:veskanalytics|track_event", { name, props }),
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
  close: () => feedbackCall<null>("plugin:window|close", { label: FEEDBACK_WINDOW }),
  submitFeedback: (payload: FeedbackPayload) =>
    feedbackCall<unknown>("plugin:veskanalytics|submit_feedback", { payload }),
};
