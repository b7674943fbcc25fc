// The plan operations over the settings store: each stores the changed list (and, where a
// watch folder follows a plan, the watch folders) in one update and completes with its save.

import { getDefaultOutDir, resetPlan, restoreSettings } from "../../lib/commands";
import { formatDefs } from "./formatTable";
import { useSettingsStore } from "../../stores/settingsStore";
import { activePlanIndex } from "./planHelpers";
import {
  addPlanPatch,
  planFromNothing,
  removePlanPatch,
  renamePlanPatch,
  switchPlanPatch,
  updateActivePlanPatch,
} from "./planOps";
import type { Plan } from "./planTypes";

const EMPTY: Plan[] = [];

const plansNow = (): Plan[] => useSettingsStore.getState().config?.plans ?? EMPTY;
const watchFoldersNow = () => useSettingsStore.getState().config?.watch_folders ?? [];
const save = (patch: Record<string, unknown> | null) =>
  patch ? useSettingsStore.getState().update(patch) : Promise.resolve();

export const planActions = {
  plans: plansNow,
  activeIndex: () => activePlanIndex(plansNow()),
  activePlan: (): Plan | undefined => {
    const plans = plansNow();
    return plans.length === 0 ? undefined : plans[activePlanIndex(plans)];
  },
  switchPlan: (name: string) => save(switchPlanPatch(plansNow(), name)),
  addPlan: async (name: string) => {
    const plans = plansNow();
    let outDir = "";
    if (plans.length === 0) outDir = await getDefaultOutDir().catch(() => "");
    return save(addPlanPatch(plans, name, () => planFromNothing(name, outDir, formatDefs())));
  },
  renamePlan: (name: string) =>
    save(renamePlanPatch({ plans: plansNow(), watch_folders: watchFoldersNow() }, name)),
  removePlan: () => save(removePlanPatch({ plans: plansNow(), watch_folders: watchFoldersNow() })),
  resetActivePlan: async () => {
    const plan = planActions.activePlan();
    if (!plan) return;
    await resetPlan(plan.id || plan.name);
    await useSettingsStore.getState().load();
  },
  restoreDefaults: async () => {
    await restoreSettings();
    await useSettingsStore.getState().load();
  },
  updateActivePlan: (change: (plan: Plan) => Plan) => save(updateActivePlanPatch(plansNow(), change)),
};

/** The plan list and the active plan, re-rendering with every change of the record. */
export function usePlans(): { plans: Plan[]; activeIndex: number; activePlan: Plan | undefined } {
  const plans = useSettingsStore((s) => s.config?.plans ?? EMPTY);
  const activeIndex = activePlanIndex(plans);
  return { plans, activeIndex, activePlan: plans[activeIndex] };
}
