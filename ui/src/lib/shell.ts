// The web-view shell's own operations that the interface calls, sent straight through the
// bridge. Window operations always name the window the interface runs in.
import { invoke } from "../bridge";

export const MAIN_WINDOW = "main";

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
  minimize: () => invoke<null>("plugin:window|minimize", { label: MAIN_WINDOW }),
  toggleMaximize: () => invoke<null>("plugin:window|toggle_maximize", { label: MAIN_WINDOW }),
  close: () => invoke<null>("plugin:window|close", { label: MAIN_WINDOW }),
  startDragging: () => invoke<null>("plugin:window|start_dragging", { label: MAIN_WINDOW }),
  isMaximized: () => invoke<boolean>("plugin:window|is_maximized", { label: MAIN_WINDOW }),
  setTheme: (value: "dark" | "light") =>
    invoke<null>("plugin:window|set_theme", { label: MAIN_WINDOW, value }),
  appVersion: () => invoke<string>("plugin:app|version"),
  checkUpdate: () => invoke<UpdateMetadata | null>("plugin:updater|check", {}),
  restart: () => invoke<null>("plugin:process|restart"),
  openUrl: (url: string) => invoke<null>("plugin:opener|open_url", { url }),
  openPath: (path: string) => invoke<null>("plugin:opener|open_path", { path }),
  revealItemInDir: (path: string) =>
    invoke<null>("plugin:opener|reveal_item_in_dir", { paths: [path] }),
  readFile: (path: string) => invoke<number[]>("plugin:fs|read_file", { path }),
};
