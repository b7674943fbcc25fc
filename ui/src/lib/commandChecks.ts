// The checks of the commands' answers, written from the back end's records, and the time limit of
// each command that has one (see commands.ts, which fetches this module with the first command).
import type { CommandName } from "./commands";

export { ANSWER_CHECKS } from "./answerChecks.generated";

const SECOND = 1000;

/** Milliseconds; a command not listed here waits however long it takes. */
export const TIME_LIMITS: { readonly [K in CommandName]?: number } = {
  install_vips_engine: 900 * SECOND,
  install_ghostscript_engine: 900 * SECOND,
  install_vision_engine: 1800 * SECOND,
  generate_list_thumbnail: 30 * SECOND,
  // A whole picture rendered anew: large scans take a while.
  generate_compare_preview: 120 * SECOND,
};
