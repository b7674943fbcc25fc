// The whole interface as one element: what the page mounts, and what the build renders ahead of
// time for the first frame (prerender.tsx). One tree for both, so that the page can take over
// the frame the build drew.
import { StrictMode } from "react";
import { I18nextProvider } from "react-i18next";

import i18n from "../i18n";
import { App } from "./App";
import { ThemedRoot } from "./ThemedRoot";

export function Interface() {
  return (
    <StrictMode>
      <I18nextProvider i18n={i18n}>
        <ThemedRoot>
          <App />
        </ThemedRoot>
      </I18nextProvider>
    </StrictMode>
  );
}
