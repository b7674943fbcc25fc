// Moving the window by its own frame: a press on an empty part of the title bar (or, in the mac
// look, the sidebar) lets the system move the window; a double press toggles maximise.
import type { MouseEvent as ReactMouseEvent } from "react";

import { logger } from "../lib/logger";
import { shell } from "../lib/shell";

// Presses on controls belong to the controls.
const INTERACTIVE = [
  "button",
  "a",
  "input",
  "textarea",
  "select",
  "option",
  '[role="button"]',
  '[role="slider"]',
  '[role="switch"]',
  '[role="tab"]',
  '[role="menu"]',
  ".ant-select",
  ".ant-input",
  ".ant-input-affix-wrapper",
  ".ant-dropdown",
  ".ant-table",
  ".ant-modal",
  ".ant-pagination",
  ".ant-segmented",
  ".ant-switch",
  ".home-empty",
  ".win-controls",
  ".compare-stage",
].join(",");

export function startWindowDrag(event: ReactMouseEvent | MouseEvent): void {
  if (event.button !== 0) return;
  const target = event.target as Element | null;
  if (target?.closest?.(INTERACTIVE)) return;
  const fail = (error: unknown) => logger.warn("window drag failed:", error);
  if (event.detail === 2) {
    shell.toggleMaximize().catch(fail);
    return;
  }
  shell.startDragging().catch(fail);
}
