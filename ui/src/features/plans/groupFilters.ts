// The plan groups' own filters by name, as the back end's plan filter table lists them
// (PLAN_GROUPS in formatTable.generated.ts): a group or filter it does not hold fails the type
// check, a read gives the table's default when the plan lacks the filter, and a write takes the
// table's argsType. The formats' encoder filters are named by the format table instead.
import { PLAN_GROUPS } from "../../lib/formatTable.generated";
import { decodePlanArgs, planFilter, readPlanFilter } from "./planHelpers";
import type { Plan, PlanFilter } from "./planTypes";

type GroupSpec = (typeof PLAN_GROUPS)[number];
export type PlanGroupName = GroupSpec["name"];
type ValueOfArgs<A> = A extends "bool" ? boolean : A extends "int" ? number : A extends "json" ? unknown : string;
/** Each group's filters with the value each holds, by the argsType the table gives it. */
type GroupFilters = {
  [G in PlanGroupName]: {
    [S in Extract<GroupSpec, { name: G }>["filters"][number] as S["name"]]: ValueOfArgs<S["argsType"]>;
  };
};
export type GroupFilterName<G extends PlanGroupName> = keyof GroupFilters[G] & string;
export type GroupFilterValue<G extends PlanGroupName, F extends GroupFilterName<G>> = GroupFilters[G][F];

// The callers' types admit only names the table holds.
function filterSpec(group: string, name: string): PlanFilter {
  const groupSpec = PLAN_GROUPS.find((g) => g.name === group);
  return (groupSpec?.filters as readonly PlanFilter[] | undefined)!.find((f) => f.name === name)!;
}

/** The table's default of a filter, decoded by its argsType. */
export function groupFilterDefault<G extends PlanGroupName, F extends GroupFilterName<G>>(group: G, name: F) {
  return decodePlanArgs(filterSpec(group, name), undefined) as GroupFilterValue<G, F>;
}

/** The plan's value of a filter of one of its groups, or the table's default when it has none. */
export function readGroupFilter<G extends PlanGroupName, F extends GroupFilterName<G>>(plan: Plan, group: G, name: F) {
  return readPlanFilter(plan, group, name, groupFilterDefault(group, name)) as GroupFilterValue<G, F>;
}

/** One filter record of a group, with the table's argsType and `value` encoded by it. */
export function groupFilter<G extends PlanGroupName, F extends GroupFilterName<G>>(
  group: G,
  name: F,
  value: GroupFilterValue<G, F>,
): PlanFilter {
  return planFilter(name, filterSpec(group, name).argsType, value);
}
