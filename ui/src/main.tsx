import { createRoot, hydrateRoot, type Root } from "react-dom/client";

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
// The interface's root once drawn (null on a page without a root element), so that whoever
// started the page can end it.
export const interfaceRoot: Promise<Root | null> = root
  ? Promise.allSettled([i18nReady, guideExpectedStore.getState().expected ? loadGuide() : null]).then(() => {
      if (root.hasChildNodes()) {
        noteFirstFrame("taken-over");
        return hydrateRoot(root, <Interface />, {
          onRecoverableError: (error) => {
            noteFirstFrame("drawn-anew");
            logger.warn("the first frame was drawn anew:", error);
          },
        });
      }
      const drawn = createRoot(root);
      drawn.render(<Interface />);
      return drawn;
    })
  : Promise.resolve(null);
