// The setup guide's moves between its three steps: 0 image engine, 1 PDF engine, 2 ready.
import type { MessageKey } from "../../i18n/keys";
import { keyFor, type HintLook, type LookKeys } from "../../lib/hintLook";

export type Step = 0 | 1 | 2;

export const nextStep = (step: Step): Step => Math.min(step + 1, 2) as Step;
export const previousStep = (step: Step): Step => Math.max(step - 1, 0) as Step;

/** A click on the steps bar: going past the image engine waits until it is found. */
export function stepBarTarget(current: Step, target: Step, vipsFound: boolean): Step {
  if (target > 0 && !vipsFound) return current;
  return target;
}

/** "Next" waits only on the image engine, and only on its own step. */
export const nextDisabled = (step: Step, vipsFound: boolean) => step === 0 && !vipsFound;

const ENGINE_HINT: LookKeys = {
  mac: "onboarding.engineHintMac",
  win: "onboarding.engineHintBuiltIn",
};

/** `vipsLook`: the look of the vips one-click texts (vipsOfferLook). */
export function stepHintKey(step: Step, vipsFound: boolean, gsFound: boolean, vipsLook: HintLook): MessageKey | null {
  if (step === 0) {
    if (vipsFound) return "onboarding.vipsHintReady";
    // The system's package: the panel below says how to install it, once.
    if (vipsLook === "linux") return null;
    return keyFor(ENGINE_HINT, vipsLook);
  }
  if (step === 1) return gsFound ? "onboarding.gsHintReady" : "onboarding.gsNote";
  return null;
}

export function summaryKeys(gsFound: boolean): { title: MessageKey; desc: MessageKey } {
  return gsFound
    ? { title: "onboarding.readyTitlePdf", desc: "onboarding.readyDesc" }
    : { title: "onboarding.readyTitle", desc: "onboarding.readyDescGsSkip" };
}
