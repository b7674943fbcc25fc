// Usage events go straight to the analytics plug-in; a failure never reaches the caller.
import { logger } from "./logger";
import { shell } from "./shell";

export function trackEvent(name: string, props: Record<string, unknown> = {}): void {
  try {
    shell.trackEvent(name, props).catch((error: unknown) =>
      logger.log("analytics trackEvent skipped:", name, error),
    );
  } catch (error) {
    logger.log("analytics trackEvent skipped:", name, error);
  }
}
