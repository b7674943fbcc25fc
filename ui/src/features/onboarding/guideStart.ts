// The first-run guide before the settings are read. A start whose settings held the guide as not
// done (or a first start, which knows nothing yet) shows the guide from its first frame, the one
// drawn ahead of time included, rather than the home screen it would cover a moment later; the
// settings, once read, decide from then on. Part of the first screen's script: kept small, the
// guide itself is fetched.
import { useSyncExternalStore } from "react";
import { create } from "zustand";

import { lastShown, rememberShown } from "../../lib/lastShown";

type GuideModule = typeof import("./Onboarding");

let loaded: GuideModule | null = null;
let loading: Promise<GuideModule> | null = null;

/** Fetches the guide's script once. */
export function loadGuide(): Promise<GuideModule> {
  loading ??= import("./Onboarding").then((module) => (loaded = module));
  return loading;
}

/** The guide's script, once fetched. */
export function loadedGuide(): GuideModule | null {
  return loaded;
}

/** Whether the guide shows while the settings are not read yet. */
export const guideExpectedStore = create<{ expected: boolean }>()(() => ({
  expected: lastShown().guideDone !== true,
}));

const currentlyExpected = () => guideExpectedStore.getState().expected;

/** The store's current value for the build's render, the page's take-over of it and every later
 *  render alike (the store's own hook would give the build's render the start value). */
export function useGuideExpected(): boolean {
  return useSyncExternalStore(guideExpectedStore.subscribe, currentlyExpected, currentlyExpected);
}

/** What the settings read or saved say of the guide, for the next start's first frame. */
export function rememberGuideDone(done: boolean): void {
  if (lastShown().guideDone !== done) rememberShown({ guideDone: done });
}
