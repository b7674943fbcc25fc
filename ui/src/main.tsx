import { createRoot, hydrateRoot } from "react-dom/client";

import { guideExpectedStore, loadGuide } from "./features/onboarding/guideStart";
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
// catalogue is fetched), so that no raw key is ever shown, and with the first-run guide's script
// when the guide is expected, so that the guide is part of it. When the page already shows the
// frame the build drew for that language, the interface takes it over instead of drawing anew.
if (root) {
  const guide = guideExpectedStore.getState().expected ? loadGuide() : null;
  void Promise.allSettled([i18nReady, guide]).then(() => {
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
