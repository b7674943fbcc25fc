// The format definitions as the format tab and a new plan read them.
export type { FieldDef, FormatDef } from "../../lib/formats";
import { FORMAT_DEFS } from "../../lib/formats";

export const formatDefs = () => FORMAT_DEFS;
