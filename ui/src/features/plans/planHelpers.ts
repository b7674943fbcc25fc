// Reading and writing plan parameters. A plan is never changed in place: every write gives a new
// plan, so the settings store can swap whole records. The back end applies the active plan to a
// run itself; the interface only marks which plan is active.
import type { AppConfig } from "../../lib/contract.generated";
import { readGroupFilter } from "./groupFilters";
import type { Plan, PlanFilter, PlanGroup } from "./planTypes";

export type ArgsType = PlanFilter["argsType"];

/** Writes a value into a filter's args text, by the filter's argsType. */
export function encodePlanArgs(value: unknown, argsType: string): string {
  switch (argsType) {
    case "bool":
      return value ? "1" : "0";
    case "int":
      return value === undefined || value === null ? "0" : String(value);
    case "json":
      return value === undefined ? "null" : JSON.stringify(value);
    default:
      return value === undefined || value === null ? "" : String(value);
  }
}

/** A filter's args text read by its argsType; `fallback` for JSON that does not parse. */
export function decodePlanArgs<T>(filter: PlanFilter, fallback: T): unknown {
  switch (filter.argsType) {
    case "bool":
      return filter.args === "1";
    case "int":
      return Number(filter.args);
    case "json":
      try {
        return JSON.parse(filter.args);
      } catch {
        return fallback;
      }
    default:
      return filter.args;
  }
}

function findGroup(plan: Plan, groupName: string): PlanGroup | undefined {
  return (plan.groups ?? []).find((g) => g.name === groupName);
}

/** A literal fallback's general type: reading with 0 as fallback gives a number. */
export type Widen<T> = T extends string ? string : T extends number ? number : T extends boolean ? boolean : T;

/** The value of one filter decoded by its own argsType, or `fallback` when it is missing. */
export function readPlanFilter<T>(plan: Plan, groupName: string, filterName: string, fallback: T): Widen<T> {
  const filter = findGroup(plan, groupName)?.filters?.find((f) => f.name === filterName);
  if (!filter) return fallback as Widen<T>;
  return decodePlanArgs(filter, fallback) as Widen<T>;
}

/** A copy of `plan` in which the named group holds `filter` (replaced or appended). */
export function writePlanFilter(plan: Plan, groupName: string, filter: PlanFilter): Plan {
  const groups = plan.groups ?? [];
  const index = groups.findIndex((g) => g.name === groupName);
  if (index < 0) {
    return { ...plan, groups: [...groups, { enable: true, name: groupName, filters: [filter] }] };
  }
  const group = groups[index];
  const filters = group.filters ?? [];
  const at = filters.findIndex((f) => f.name === filter.name);
  const nextFilters =
    at < 0 ? [...filters, filter] : filters.map((f, i) => (i === at ? { ...filter } : f));
  return {
    ...plan,
    groups: groups.map((g, i) => (i === index ? { ...group, filters: nextFilters } : g)),
  };
}

/** One filter record, its args encoded from `value`. */
export function planFilter(name: string, argsType: ArgsType, value: unknown): PlanFilter {
  return { name, argsType, args: encodePlanArgs(value, argsType) };
}

const PRESET_PREFIX = "plans.preset.";

/** Built-in plans carry a message key as their name; every other name is shown as stored. */
export function planDisplayName(name: string, t: (key: string) => string): string {
  return name.startsWith(PRESET_PREFIX) ? t(name) : name;
}

/** Index of the active plan: the first enabled one, else the first. */
export function activePlanIndex(plans: readonly Plan[]): number {
  const index = plans.findIndex((p) => p.enable);
  return index < 0 ? 0 : index;
}

export function activePlanOf(plans: readonly Plan[] | undefined): Plan | undefined {
  if (!plans || plans.length === 0) return undefined;
  return plans[activePlanIndex(plans)];
}

export interface SizeRow {
  width?: number | null;
  height?: number | null;
  strategy: number;
}

/** Whether a run uses a size target: the active plan's, or the flat setting when there are no plans. */
export function runUsesSizeTarget(config: AppConfig | null | undefined): boolean {
  const plan = activePlanOf(config?.plans);
  if (!plan) return !!config?.target_size?.enabled;
  // A value of another argsType than the table's is no switch turned on.
  return readGroupFilter(plan, "target-size", "enabled") === true;
}
