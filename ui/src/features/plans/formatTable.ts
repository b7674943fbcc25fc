// The format definitions as the format tab and a new plan read them.
import { FORMATS } from "../../lib/formats";

export type { FieldDef, FormatDef } from "../../lib/formats";
export const formatDefs = () => FORMATS;
