// The vision engines' check as the two panels use it: `check_vision_engines` through the typed
// command map, each engine's entry taken by its id (a missing entry, or the whole answer when
// the check fails, reads as not found), and one more fact the shared store does not keep: a
// back end that lacks these commands altogether says "command `…` is not available: …", and
// the panels then say so plainly instead of offering a download that can only fail.
import { create } from "zustand";

import { checkVisionEngines } from "../../../lib/commands";
import { InvokeError } from "../../../lib/invoke";
import { logger } from "../../../lib/logger";
import type { EngineStatus } from "../../../lib/contract.generated";
import {
  placeholderEngineStatus,
  useVisionEngineStore,
  type VisionEngineId,
} from "../../../stores/engineStores";

/** True for the back end's refusal of a command that this build does not contain. */
export function isNotAvailableError(error: unknown): boolean {
  const e = InvokeError.from(error);
  return e.code === "invoke-error" && /^command `[^`]+` is not available\b/.test(e.message);
}

/** Each engine's entry by id; an engine the answer leaves out is not found. */
export function visionEntries(list: readonly EngineStatus[]): Record<VisionEngineId, EngineStatus> {
  const pick = (id: VisionEngineId) =>
    list.find((entry) => entry.id === id) ?? placeholderEngineStatus(id);
  return { realesrgan: pick("realesrgan"), infer: pick("infer") };
}

interface VisionCommandsState {
  /** This back end has no vision engine commands; known after a check or an install. */
  unavailable: boolean;
  setUnavailable: (unavailable: boolean) => void;
}

export const useVisionCommandsStore = create<VisionCommandsState>()((set) => ({
  unavailable: false,
  setUnavailable: (unavailable) => set({ unavailable }),
}));

/** Checks both engines and puts the answer into the shared engine store. */
export async function refreshVisionEngines(): Promise<void> {
  try {
    const entries = visionEntries(await checkVisionEngines());
    useVisionEngineStore.setState(entries);
    useVisionCommandsStore.getState().setUnavailable(false);
  } catch (error) {
    logger.warn("check_vision_engines failed:", error);
    useVisionEngineStore.setState({
      realesrgan: placeholderEngineStatus("realesrgan"),
      infer: placeholderEngineStatus("infer"),
    });
    useVisionCommandsStore.getState().setUnavailable(isNotAvailableError(error));
  }
}
