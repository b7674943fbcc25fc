// Moving the window by its own frame: a press on an empty part of the title bar (or, in the mac
// look, the sidebar) that the pointer drags on lets the system move the window; a double press
// toggles maximise.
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

// How far the pointer goes with the button held before the press becomes a move, in CSS pixels:
// a click, and the first click of a double click, stay the page's, since a move hands the pointer
// to the window manager, which then takes the second click for itself.
const MOVE_THRESHOLD = 4;

let pressed: { x: number; y: number } | null = null;

const failed = (error: unknown) => logger.warn("window drag failed:", error);

function endPress(): void {
  pressed = null;
  window.removeEventListener("mousemove", followPress, true);
  window.removeEventListener("mouseup", endPress, true);
  window.removeEventListener("blur", endPress);
}

function followPress(event: MouseEvent): void {
  if (!pressed) return;
  if ((event.buttons & 1) === 0) {
    endPress();
    return;
  }
  if (Math.hypot(event.screenX - pressed.x, event.screenY - pressed.y) < MOVE_THRESHOLD) return;
  endPress();
  shell.startDragging().catch(failed);
}

export function startWindowDrag(event: ReactMouseEvent | MouseEvent): void {
  if (event.button !== 0) return;
  const target = event.target as Element | null;
  if (target?.closest?.(INTERACTIVE)) return;
  endPress();
  if (event.detail === 2) {
    shell.toggleMaximize().catch(failed);
    return;
  }
  pressed = { x: event.screenX, y: event.screenY };
  window.addEventListener("mousemove", followPress, true);
  window.addEventListener("mouseup", endPress, true);
  window.addEventListener("blur", endPress);
}
