// What the tabs of the plans dialog share. They hold no state: every value comes from the plan at
// each render and every change is written into it at once, through writeFilter.
import { planActions } from "./planActions";
import { type ArgsType, planFilter, writePlanFilter } from "./planHelpers";
import type { Plan } from "./planTypes";

export interface TabProps {
  plan: Plan;
}

/** One write of one filter of one group: one plan update, saved at once. */
export function writeFilter(group: string, name: string, argsType: ArgsType, value: unknown): Promise<void> {
  return planActions
    .updateActivePlan((plan) => writePlanFilter(plan, group, planFilter(name, argsType, value)))
    .catch(() => {
      // Shown by the settings store; the change stays in the record.
    });
}
