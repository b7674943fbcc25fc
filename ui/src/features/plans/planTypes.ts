// The plan records as the settings record holds them.
export interface PlanFilter {
  name: string;
  argsType: "int" | "string" | "bool" | "json";
  args: string;
}
export interface PlanGroup {
  enable: boolean;
  name: string;
  filters: PlanFilter[];
}
export interface Plan {
  isDefault: boolean;
  enable: boolean;
  id: string;
  name: string;
  version?: string;
  groups: PlanGroup[];
}
