// Whether this build's back end has the vision engines' commands at all. A build without
// them answers every such command with "command `…` is not available: …"; the panels then
// show that plainly instead of a download that can only fail. The answer cannot change while
// the program runs, so it is asked once per page.
import { useEffect, useState } from "react";

import { checkVisionEngines } from "../../../lib/commands";
import { InvokeError } from "../../../lib/invoke";

export type VisionAvailability = "unknown" | "available" | "unavailable";

/** True for the back end's refusal of a command that this build does not contain. */
export function isNotAvailableError(error: unknown): boolean {
  const e = InvokeError.from(error);
  return e.code === "invoke-error" && /^command `[^`]+` is not available\b/.test(e.message);
}

let asked: Promise<VisionAvailability> | null = null;

export function visionAvailability(): Promise<VisionAvailability> {
  asked ??= checkVisionEngines().then(
    () => "available" as const,
    (error: unknown) => (isNotAvailableError(error) ? "unavailable" : "available"),
  );
  return asked;
}

/** Forgets the answer; for tests that start a different back end. */
export function resetVisionAvailability(): void {
  asked = null;
}

export function useVisionAvailability(): VisionAvailability {
  const [state, setState] = useState<VisionAvailability>("unknown");
  useEffect(() => {
    let live = true;
    void visionAvailability().then((answer) => {
      if (live) setState(answer);
    });
    return () => {
      live = false;
    };
  }, []);
  return state;
}
