import { createRoot, hydrateRoot } from "react-dom/client";

import { i18nReady } from "./i18n";
import { logger } from "./lib/logger";
import { noteFirstFrame } from "./shell/firstPaint";
import { Interface } from "./shell/Interface";
import { applyPlatformClasses } from "./shell/platformLook";
import "./index.css";
import "./theme/frame.css";

applyPlatformClasses();
const root = document.getElementById("root");
// The first screen is drawn in the starting language (at once for English, else once its
// catalogue is fetched), so that no raw key is ever shown. When the page already shows the
// frame the build drew for that language, the interface takes it over instead of drawing anew.
if (root) {
  void i18nReady.finally(() => {
    if (root.hasChildNodes()) {
      noteFirstFrame("taken-over");
      hydrateRoot(root, <Interface />, {
        onRecoverableError: (error) => {
          noteFirstFrame("drawn-anew");
          logger.warn("the first frame was drawn anew:", error);
        },
      });
    } else {
      createRoot(root).render(<Interface />);
    }
  });
}
