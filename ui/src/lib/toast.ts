// Toasts for code outside components (stores, listeners). The shell registers the widget kit's
// themed message service when it mounts; until then nothing can be shown, so the text is logged.
import { logger } from "./logger";

export type ToastKind = "success" | "info" | "warning" | "error";
export type ToastApi = Record<ToastKind, (content: string) => unknown>;

let api: ToastApi | null = null;

export function registerToastApi(next: ToastApi | null): void {
  api = next;
}

function show(kind: ToastKind, content: string): void {
  if (api) api[kind](content);
  else logger.warn(`toast (${kind}) before the shell mounted:`, content);
}

export const toast = {
  success: (content: string) => show("success", content),
  info: (content: string) => show("info", content),
  warning: (content: string) => show("warning", content),
  error: (content: string) => show("error", content),
};
