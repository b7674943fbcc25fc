// Usage events go straight to the analytics plug-in; a failure never reaches the caller.
import { invoke } from "../bridge";
import { logger } from "./logger";

export function trackEvent(name: string, props: Record<string, unknown> = {}): void {
  try {
    invoke("plugin:veskanalytics|track_event", { name, props }).catch((error: unknown) =>
      logger.log("analytics trackEvent skipped:", name, error),
    );
  } catch (error) {
    logger.log("analytics trackEvent skipped:", name, error);
  }
}
