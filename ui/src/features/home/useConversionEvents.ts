// The back end's batch and watch-folder events, heard for the whole session by the home view.
import { useEffect } from "react";
import { useTranslation } from "react-i18next";

import { runtimeKeys } from "../../i18n/keys";
import { formatBytes, listenEvent, logger, trackEvent } from "./backend";
import { fileListStore } from "./fileListStore";
import { translateFailure } from "./notices";
import { routeNotify } from "./notify";
import { queueRowEvent } from "./rowEvents";
import { useKitApp } from "../../shell/kitServices";

export function useConversionEvents(): void {
  const { message } = useKitApp();
  const { t, i18n } = useTranslation();
  useEffect(() => {
    const toast = (kind: "info" | "success" | "warning" | "error", text: string) => void message[kind](text);
    // Notices and codes come from the back end: their keys are known only at run time.
    const anyKey = runtimeKeys(t);
    const subscriptions = [
      listenEvent("conversion:complete", (payload) => {
        logger.info("conversion:complete", payload);
        queueRowEvent({ kind: "complete", payload });
      }),
      listenEvent("conversion:start", (payload) => queueRowEvent({ kind: "start", id: payload.id })),
      listenEvent("conversion:stat", (payload) => {
        logger.info("conversion:stat", payload);
        trackEvent("conversion_completed", { count: payload.count, savings: payload.savings, time: payload.time });
      }),
      listenEvent("notify", (payload) => {
        const { files, processing } = fileListStore.getState();
        routeNotify(payload, { files, processing }, { rowEvent: queueRowEvent, toast }, anyKey);
      }),
      listenEvent("watch:processed", (payload) => {
        logger.info("watch:processed", payload);
        toast("success", t("watch.processed", { file: payload.file, size: formatBytes(payload.savedBytes) }));
      }),
      listenEvent("watch:error", (payload) => {
        logger.info("watch:error", payload);
        toast("error", t("watch.failed", { file: payload.file, error: translateFailure({ text: payload.error, code: payload.failure }, anyKey) }));
      }),
    ];
    return () => subscriptions.forEach((unsubscribe) => unsubscribe());
  }, [message, t, i18n.language]);
}
