import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { I18nextProvider } from "react-i18next";

import i18n, { i18nReady } from "./i18n";
import { App } from "./shell/App";
import { applyPlatformClasses } from "./shell/platformLook";
import { ThemedRoot } from "./shell/ThemedRoot";
import "./index.css";
import "./theme/frame.css";

applyPlatformClasses();
const root = document.getElementById("root");
// The first screen is drawn in the starting language (at once for English, else once its
// catalogue is fetched), so that no raw key is ever shown.
if (root) {
  void i18nReady.finally(() =>
    createRoot(root).render(
      <StrictMode>
        <I18nextProvider i18n={i18n}>
          <ThemedRoot>
            <App />
          </ThemedRoot>
        </I18nextProvider>
      </StrictMode>,
    ),
  );
}
