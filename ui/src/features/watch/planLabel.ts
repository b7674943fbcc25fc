// How a plan's name reads: the built-in plans carry a message key as their name.
import type { TFunction } from "i18next";

export function planLabel(name: string, t: TFunction): string {
  return name.startsWith("plans.preset.") ? t(name) : name;
}
