// The batch buttons under the file list: the plans dialog and Optimise, which waits for the
// image engine when none is found.
import { Button, Tooltip } from "antd";
import { Play, SlidersHorizontal } from "lucide-react";
import { useTranslation } from "react-i18next";

import { openOnboarding, usePlatformLook, useVipsStatusStore } from "./backend";
import { BusyIcon } from "./BusyIcon";
import type { MessageKey } from "../../i18n/keys";
import { vipsOfferLook, type HintLook } from "../settings/engines/hintLook";

// The kit's loading state with a glyph that turns in steps (see BusyIcon).
const BUSY = { icon: <BusyIcon /> };
const VIPS_MISSING_TIP: Record<HintLook, MessageKey> = {
  mac: "home.vipsMissingTipMac",
  win: "home.vipsMissingTipBuiltIn",
  linux: "home.vipsMissingTipLinux",
};

export interface BatchBarProps {
  /** Optimise can start: the list holds files and no run is starting. */
  canRun: boolean;
  processing: boolean;
  onOptimise(): void;
  onOpenPlans(): void;
}

export function BatchBar({ canRun, processing, onOptimise, onOpenPlans }: BatchBarProps) {
  const { t } = useTranslation();
  const vips = useVipsStatusStore((s) => s.status);
  const { isMac } = usePlatformLook();
  const vipsMissing = vips !== null && vips !== undefined && vips.found === false;
  return (
    <div className="process-footer-actions">
      <Button className="btn-configuration" data-testid="btn-configuration" icon={<SlidersHorizontal size={15} />} onClick={onOpenPlans}>
        {t("home.configuration")}
      </Button>
      {vipsMissing ? (
        <Tooltip
          title={
            <span>
              {t(VIPS_MISSING_TIP[vipsOfferLook(isMac, vips?.bundled)])}{" "}
              <a onClick={() => openOnboarding()}>{t("plans.toSettings")}</a>
            </span>
          }
        >
          <Button type="primary" icon={<Play size={15} />} disabled data-testid="btn-optimize-disabled">
            {t("home.optimization")}
          </Button>
        </Tooltip>
      ) : (
        <Button
          type="primary"
          icon={<Play size={15} />}
          data-testid="btn-optimize"
          disabled={!canRun}
          loading={processing ? BUSY : false}
          onClick={onOptimise}
        >
          {t("home.optimization")}
        </Button>
      )}
    </div>
  );
}
