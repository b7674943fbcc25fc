// The plan list operations as pure functions over the settings record: each returns the patch
// the settings store saves in one update.
import { PLAN_GROUPS } from "../../lib/formatTable.generated";
import { activePlanIndex, encodePlanArgs } from "./planHelpers";
import type { Plan, PlanFilter, PlanGroup } from "./planTypes";

export interface WatchFolderLike {
  enable: boolean;
  dir: string;
  plan_name: string;
}

export interface PlanRecordLike {
  plans: Plan[];
  watch_folders: WatchFolderLike[];
}

/** The format table as far as a new plan needs it. */
export interface FormatFieldsLike {
  optionPrefix: string;
  fields: ReadonlyArray<{ key: string; argsType: PlanFilter["argsType"]; defaultValue: string }>;
}

export const switchPlanPatch = (plans: readonly Plan[], name: string) => ({
  plans: plans.map((p) => ({ ...p, enable: p.name === name })),
});

const f = (name: string, argsType: PlanFilter["argsType"], args: string): PlanFilter => ({ name, argsType, args });

/**
 * A plan built from nothing: the back end's plan groups with their default filters, the formats'
 * encoder filters after those of "convert-format", and `outDir` as the output folder.
 */
export function planFromNothing(name: string, outDir: string, formats: readonly FormatFieldsLike[]): Plan {
  const encoderFilters = formats.flatMap((format) =>
    format.fields.map((field) => f(`${format.optionPrefix}.${field.key}`, field.argsType, field.defaultValue)),
  );
  const groups = PLAN_GROUPS.map(
    (group): PlanGroup => ({
      enable: true,
      name: group.name,
      filters: [
        ...group.filters.map((filter) =>
          group.name === "save-as" && filter.name === "outDir"
            ? f(filter.name, filter.argsType, encodePlanArgs(outDir, "string"))
            : f(filter.name, filter.argsType, filter.args),
        ),
        ...(group.name === "convert-format" ? encoderFilters : []),
      ],
    }),
  );
  return { isDefault: false, enable: true, id: "", name, version: "", groups };
}

/** The template of a new plan: the compress plan, else the first built-in, else the first. */
export function addPlanTemplate(plans: readonly Plan[]): Plan | undefined {
  return plans.find((p) => p.id === "compress") ?? plans.find((p) => p.isDefault) ?? plans[0];
}

/** A deep copy of the template under the new name, enabled alone and appended last. */
export function addPlanPatch(plans: readonly Plan[], name: string, fromNothing: () => Plan) {
  const template = addPlanTemplate(plans);
  const plan: Plan = template
    ? { ...(structuredClone(template) as Plan), isDefault: false, enable: true, id: "", name }
    : fromNothing();
  return { plans: [...plans.map((p) => ({ ...p, enable: false })), plan] };
}

/**
 * Gives the active plan a new name; the watch folders bound to the old name follow it in the
 * same save, so no folder is left pointing at a name that is gone. Null when nothing changes.
 */
export function renamePlanPatch(record: PlanRecordLike, name: string): Partial<PlanRecordLike> | null {
  const { plans } = record;
  if (plans.length === 0) return null;
  const index = activePlanIndex(plans);
  const active = plans[index];
  if (active.isDefault) return null;
  const patch: Partial<PlanRecordLike> = {
    plans: plans.map((p, i) => (i === index ? { ...p, name } : p)),
  };
  if (active.name !== name && record.watch_folders.some((w) => w.plan_name === active.name)) {
    patch.watch_folders = record.watch_folders.map((w) =>
      w.plan_name === active.name ? { ...w, plan_name: name } : w,
    );
  }
  return patch;
}

/** Watch folders bound to the active plan by name: the ones a delete would leave without a plan. */
export function watchFoldersUsingActive(record: PlanRecordLike): WatchFolderLike[] {
  if (record.plans.length === 0) return [];
  const active = record.plans[activePlanIndex(record.plans)];
  return record.watch_folders.filter((w) => w.plan_name === active.name);
}

/**
 * Removes the active plan of one's own; the first remaining plan becomes active when none is.
 * Watch folders bound to it are left visibly unassigned (empty plan name) in the same save.
 */
export function removePlanPatch(record: PlanRecordLike): Partial<PlanRecordLike> | null {
  const { plans } = record;
  if (plans.length === 0) return null;
  const index = activePlanIndex(plans);
  const active = plans[index];
  if (active.isDefault) return null;
  let rest = plans.filter((_, i) => i !== index);
  if (rest.length > 0 && !rest.some((p) => p.enable)) {
    rest = rest.map((p, i) => (i === 0 ? { ...p, enable: true } : p));
  }
  const patch: Partial<PlanRecordLike> = { plans: rest };
  // Another plan of the same name would still serve those folders.
  if (!rest.some((p) => p.name === active.name) && record.watch_folders.some((w) => w.plan_name === active.name)) {
    patch.watch_folders = record.watch_folders.map((w) =>
      w.plan_name === active.name ? { ...w, plan_name: "" } : w,
    );
  }
  return patch;
}

export function updateActivePlanPatch(plans: readonly Plan[], change: (plan: Plan) => Plan) {
  if (plans.length === 0) return null;
  const index = activePlanIndex(plans);
  return { plans: plans.map((p, i) => (i === index ? change(p) : p)) };
}
