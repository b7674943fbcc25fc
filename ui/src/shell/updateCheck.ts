// The interactive update check that the sidebar and the tray start. The update flow plugs its
// own check in with `setUpdateCheck`; the sidebar spins while one runs.
import { create } from "zustand";

import { logger } from "../lib/logger";

type Check = () => Promise<void>;

let check: Check = async () => logger.info("no update flow in this build");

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
