// The engine panels' decisions that need no screen: what a failed installation shows, how a
// download event moves the bar, and which hint and button a panel offers in which state.
import type { MessageKey } from "../../../i18n/keys";
import type { InstallCode } from "../../../lib/contract.generated";
import type { EngineInstallResult } from "../../../lib/contract.generated";

export type EngineKind = "vips" | "gs" | "realesrgan" | "infer";

/** What a panel does with an installation that answered `ok` false. */
export type InstallFailure =
  | { kind: "toast"; key: MessageKey; text?: string }
  | { kind: "brew" }
  | { kind: "gs-download-page" };

/**
 * The reaction to a failed install answer, by panel and code. `text` is the back end's own
 * detail, shown as it is; otherwise `key` names the panel's own message.
 */
export function installFailure(
  engine: EngineKind,
  result: EngineInstallResult,
  isMac: boolean,
): InstallFailure {
  const detail = result.detail ? result.detail : undefined;
  const code = result.code ?? "";
  switch (engine) {
    case "vips":
      if (code === "brew_missing") return { kind: "brew" };
      if (code === "bundle_missing") return { kind: "toast", key: "onboarding.bundleMissing" };
      return {
        kind: "toast",
        key: isMac ? "onboarding.oneClickFailed" : "onboarding.oneClickFailedBuiltIn",
        text: detail,
      };
    case "gs":
      if (code === "brew_missing") return { kind: "brew" };
      if (code === "download_required") return { kind: "gs-download-page" };
      return { kind: "toast", key: "onboarding.oneClickGsFailed", text: detail };
    case "realesrgan":
      if (code === "VISION_STORE_BLOCKED")
        return { kind: "toast", key: "settings.realesrganStoreBlocked" };
      if (code === "VISION_UNSUPPORTED_ARCH")
        return { kind: "toast", key: "settings.realesrganUnsupported" };
      return { kind: "toast", key: "settings.realesrganInstallFailed", text: detail };
    case "infer":
      if (code === "VISION_STORE_BLOCKED")
        return { kind: "toast", key: "settings.inferStoreBlocked" };
      // The back end's own code: a rename there fails the type check here.
      if (code === ("INFER_DOWNLOAD_UNAVAILABLE" satisfies InstallCode))
        return { kind: "toast", key: "settings.inferDownloadUnavailable" };
      return { kind: "toast", key: "settings.inferInstallFailed", text: detail };
  }
}

export interface DownloadEvent {
  id: string;
  received: number;
  total?: number;
}

/**
 * The bar after one "engine:download" event: a whole percentage that never reaches 100 (the
 * bar goes when the command answers), unchanged for another engine or an unknown length.
 */
export function nextProgress(
  current: number | null,
  event: DownloadEvent,
  engineId: "realesrgan" | "infer",
): number | null {
  if (event.id !== engineId) return current;
  if (typeof event.total !== "number" || !(event.total > 0)) return current;
  const percent = Math.floor((event.received / event.total) * 100 + 0.5);
  return Math.max(0, Math.min(99, percent));
}

/** The three states a status record gives; null means that no check has answered yet. */
export type EngineState = "loading" | "found" | "missing";

export function engineState(status: { found: boolean } | null | undefined): EngineState {
  if (!status) return "loading";
  return status.found === true ? "found" : "missing";
}
