// What the tabs of the plans dialog share. They hold no state: every value comes from the plan at
// each render and every change is written into it at once, through writeFilter.
import { groupFilter, type GroupFilterName, type GroupFilterValue, type PlanGroupName } from "./groupFilters";
import { planActions } from "./planActions";
import { type ArgsType, planFilter, writePlanFilter } from "./planHelpers";
import type { Plan, PlanFilter } from "./planTypes";

export interface TabProps {
  plan: Plan;
}

function writeOne(group: string, filter: PlanFilter): Promise<void> {
  return planActions
    .updateActivePlan((plan) => writePlanFilter(plan, group, filter))
    .catch(() => {
      // Shown by the settings store; the change stays in the record.
    });
}

/** One write of one filter of one group: one plan update, saved at once. */
export function writeFilter(group: string, name: string, argsType: ArgsType, value: unknown): Promise<void> {
  return writeOne(group, planFilter(name, argsType, value));
}

/** The same for a filter of the plan filter table, with the table's argsType. */
export function writeGroupFilter<G extends PlanGroupName, F extends GroupFilterName<G>>(
  group: G,
  name: F,
  value: GroupFilterValue<G, F>,
): Promise<void> {
  return writeOne(group, groupFilter(group, name, value));
}
