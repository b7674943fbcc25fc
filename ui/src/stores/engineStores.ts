// The last answer of each engine check, shared by every screen. Null until the first answer, so
// no screen warns about a missing engine while the first check runs; a failed check reads as
// not found and is never shown to the user.
import { create } from "zustand";

import { checkGhostscriptVersion, checkVipsVersion, checkVisionEngines } from "../lib/commands";
import { logger } from "../lib/logger";
import type { EngineStatus, EngineVersionInfo } from "../lib/contract.generated";

interface VersionState {
  status: EngineVersionInfo | null;
  refresh: () => Promise<void>;
}

function versionStore(command: string, check: () => Promise<EngineVersionInfo>) {
  return create<VersionState>()((set) => ({
    status: null,
    refresh: async () => {
      try {
        set({ status: await check() });
      } catch (error) {
        logger.warn(`${command} failed:`, error);
        set({ status: { found: false } });
      }
    },
  }));
}

export const useVipsStatusStore = versionStore("check_vips_version", checkVipsVersion);
export const useGhostscriptStatusStore = versionStore(
  "check_ghostscript_version",
  checkGhostscriptVersion,
);

export type VisionEngineId = "realesrgan" | "infer";

export function placeholderEngineStatus(id: VisionEngineId): EngineStatus {
  return { id, found: false, license: "MIT", downloadable: false, updateAvailable: false };
}

interface VisionState {
  realesrgan: EngineStatus | null;
  infer: EngineStatus | null;
  refresh: () => Promise<void>;
}

export const useVisionEngineStore = create<VisionState>()((set) => ({
  realesrgan: null,
  infer: null,
  refresh: async () => {
    try {
      const list = await checkVisionEngines();
      const pick = (id: VisionEngineId) =>
        list.find((entry) => entry.id === id) ?? placeholderEngineStatus(id);
      set({ realesrgan: pick("realesrgan"), infer: pick("infer") });
    } catch (error) {
      logger.warn("check_vision_engines failed:", error);
      set({
        realesrgan: placeholderEngineStatus("realesrgan"),
        infer: placeholderEngineStatus("infer"),
      });
    }
  },
}));


/** Found only when a record says so; null (not checked yet) is neither found nor missing. */
export const isEngineMissing = (status: { found: boolean } | null) =>
  status !== null && status.found !== true;

export function refreshAllEngineStores(): Promise<void> {
  return Promise.all([
    useVipsStatusStore.getState().refresh(),
    useGhostscriptStatusStore.getState().refresh(),
    useVisionEngineStore.getState().refresh(),
  ]).then(() => undefined);
}
