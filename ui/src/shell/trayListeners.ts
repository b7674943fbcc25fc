// What the tray menu asks of the page.
import { exportLogs } from "../lib/commands";
import { showFailure } from "../lib/failure";
import { listenAll, listenEvent } from "../lib/events";
import { shell } from "../lib/shell";
import { toast } from "../lib/toast";
import { useNavStore } from "../stores/navStore";
import { checkUpdateInteractive } from "./updateCheck";

export async function exportLogsFromTray(): Promise<void> {
  try {
    const path = await exportLogs();
    toast.success(`Logs exported: ${path}`);
    await shell.revealItemInDir(path);
  } catch (error) {
    showFailure("export logs failed:", error);
  }
}

export function listenTray(): () => void {
  return listenAll([
    listenEvent("tray:navigate", (path) => {
      if (path === "/settings") useNavStore.getState().setActiveNav("settings");
    }),
    listenEvent("tray:check-updates", () => void checkUpdateInteractive()),
    listenEvent("tray:export-logs", () => void exportLogsFromTray()),
  ]);
}
