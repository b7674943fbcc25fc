// Settings whose active plan has some of its filters set: `values` maps a group's name to the
// filters' new arguments by name (texts, as the plans keep them).
export function withActivePlan(settings, values) {
  const active = Math.max(0, settings.plans.findIndex((plan) => plan.enable));
  const plans = settings.plans.map((plan, index) =>
    index !== active
      ? plan
      : {
          ...plan,
          groups: plan.groups.map((group) => ({
            ...group,
            filters: group.filters.map((f) => (values[group.name]?.[f.name] === undefined ? f : { ...f, args: values[group.name][f.name] })),
          })),
        },
  );
  return { ...settings, plans };
}
