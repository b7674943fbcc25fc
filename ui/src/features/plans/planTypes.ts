// The plan records as the settings record holds them.
export type { Plan, PlanFilter, PlanGroup } from "../../lib/contract.generated";
