// The batch buttons under the file list: the plans dialog and Optimise, which waits for the
// image engine when none is found.
import { Button, Tooltip } from "antd";
import { Play, SlidersHorizontal } from "lucide-react";
import { memo, useId } from "react";
import { useTranslation } from "react-i18next";

import { openOnboarding, useVipsStatusStore } from "./backend";
import { BusyIcon } from "./BusyIcon";
import { keyFor, vipsOfferLook, type LookKeys, useMacTexts } from "../../lib/hintLook";

// The kit's loading state with a glyph that turns in steps (see BusyIcon).
const BUSY = { icon: <BusyIcon /> };
const VIPS_MISSING_TIP: LookKeys = {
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

export const BatchBar = memo(function BatchBar({ canRun, processing, onOptimise, onOpenPlans }: BatchBarProps) {
  const { t } = useTranslation();
  const vips = useVipsStatusStore((s) => s.status);
  // Which texts: the system's, whatever look the frame wears.
  const isMac = useMacTexts();
  const vipsMissing = vips !== null && vips !== undefined && vips.found === false;
  const reason = t(keyFor(VIPS_MISSING_TIP, vipsOfferLook(isMac, vips?.bundled)));
  const reasonId = useId();
  return (
    <div className="process-footer-actions">
      <Button className="btn-configuration" data-testid="btn-configuration" icon={<SlidersHorizontal size={15} />} onClick={onOpenPlans}>
        {t("home.configuration")}
      </Button>
      {vipsMissing ? (
        <>
          {/* Focusable though inactive, so that the keyboard reaches the reason it says. */}
          <Tooltip
            trigger={["hover", "focus"]}
            title={
              <span>
                {reason}{" "}
                <a onClick={() => openOnboarding()}>{t("plans.toSettings")}</a>
              </span>
            }
          >
            <Button
              type="primary"
              icon={<Play size={15} />}
              className="btn-optimize-inactive"
              aria-disabled="true"
              aria-describedby={reasonId}
              data-testid="btn-optimize-disabled"
              onClick={(event) => event.preventDefault()}
            >
              {t("home.optimization")}
            </Button>
          </Tooltip>
          <span id={reasonId} hidden>
            {reason}
          </span>
          <Button type="link" className="btn-optimize-setup" data-testid="btn-optimize-setup" onClick={() => openOnboarding()}>
            {t("plans.toSettings")}
          </Button>
        </>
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
});
