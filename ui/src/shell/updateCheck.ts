// The interactive update check that the sidebar and the tray start. The update flow plugs its
// own check in with `setUpdateCheck` when its module loads; the sidebar spins while one runs.
import { create } from "zustand";

import { logger } from "../lib/logger";

type Check = () => Promise<void>;

// Until the update flow's module is loaded (it is fetched after the first screen), a check
// fetches it and runs the check it plugs in, so that a check asked for at start (the tray's
// entry) is not lost.
const loadFlowFirst: Check = async () => {
  await import("../features/updater/useAppUpdater");
  if (check === loadFlowFirst) logger.info("no update flow in this build");
  else await check();
};
let check: Check = loadFlowFirst;

export function setUpdateCheck(next: Check): void {
  check = next;
}

export const useUpdateCheckStore = create<{ checking: boolean }>()(() => ({ checking: false }));

export async function checkUpdateInteractive(): Promise<void> {
  if (useUpdateCheckStore.getState().checking) return;
  useUpdateCheckStore.setState({ checking: true });
  try {
    await check();
  } catch (error) {
    logger.warn("update check failed:", error);
  } finally {
    useUpdateCheckStore.setState({ checking: false });
  }
}
