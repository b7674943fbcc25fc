// The setup guide: gets the image engine (required) and the PDF engine (optional) ready before
// the first batch, then records that the guide is done.
import { Button, Steps, Tooltip } from "antd";
import { CircleCheck } from "lucide-react";
import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";

import { useFocusTrap } from "../../lib/focusTrap";
import { logger } from "../../lib/logger";
import { useGhostscriptStatusStore, useVipsStatusStore } from "../../stores/engineStores";
import { useNavStore } from "../../stores/navStore";
import { useSettingsStore } from "../../stores/settingsStore";
import { GsEnginePanel, VipsEnginePanel } from "../settings/engines/LocalEnginePanel";
import "../settings/settings.css";
import "./onboarding.css";
import { rememberGuideDone } from "./guideStart";
import {
  nextDisabled,
  nextStep,
  previousStep,
  stepBarTarget,
  stepHintKey,
  summaryKeys,
  type Step,
} from "./onboardingLogic";
import { vipsOfferLook, useMacTexts } from "../../lib/hintLook";

export function OnboardingOverlay() {
  const { t } = useTranslation();
  // Which texts: the system's, whatever look the frame wears.
  const isMac = useMacTexts();
  const vipsFound = useVipsStatusStore((s) => s.status?.found === true);
  // Until the back end has answered, the hint says nothing about the image engine.
  const vipsKnown = useVipsStatusStore((s) => s.status !== null);
  const vipsBundled = useVipsStatusStore((s) => s.status?.bundled);
  const gsFound = useGhostscriptStatusStore((s) => s.status?.found === true);
  const [step, setStep] = useState<Step>(0);
  const [saving, setSaving] = useState(false);
  // Whether another screen asked for the guide; a first-run guide leads to the home view.
  const openedOnRequest = useRef(useNavStore.getState().onboardingOpen);
  // The frame behind the guide stays out of the keyboard's way while it is shown.
  const overlay = useRef<HTMLDivElement>(null);
  // A guide shown at start had no focus before it: the keyboard goes on in the home screen.
  useFocusTrap(overlay, true, ".home-page");

  /**
   * Records the guide as done. The guide is held open while the save runs, so that a save the
   * back end refuses leaves it on screen with the reason instead of closing as if it had worked.
   */
  const complete = async (): Promise<boolean> => {
    setSaving(true);
    const nav = useNavStore.getState();
    nav.openOnboarding();
    try {
      await useSettingsStore.getState().update({ onboarding_completed: true });
      rememberGuideDone(true);
      useNavStore.getState().closeOnboarding();
      return true;
    } catch (error) {
      // The settings store has already shown the back end's reason.
      logger.error("onboarding complete failed:", error);
      return false;
    } finally {
      setSaving(false);
    }
  };

  const skip = async () => {
    const onRequest = openedOnRequest.current;
    if (!(await complete())) return;
    if (!onRequest) useNavStore.getState().setActiveNav("home");
  };

  const start = async () => {
    if (await complete()) useNavStore.getState().setActiveNav("home");
  };

  const hintKey =
    step === 0 && !vipsKnown ? null : stepHintKey(step, vipsFound, gsFound, vipsOfferLook(isMac, vipsBundled));
  const summary = summaryKeys(gsFound);
  const blocked = nextDisabled(step, vipsFound);

  return (
    <div
      ref={overlay}
      className="onboarding-overlay"
      role="dialog"
      aria-modal="true"
      aria-labelledby="onboarding-title"
      data-testid="onboarding-overlay"
      data-step={step}
    >
      <div className="onboarding-card">
        <h1 id="onboarding-title" className="onboarding-title">
          {t("onboarding.title")}
        </h1>
        <Steps
          className="onboarding-steps"
          size="small"
          current={step}
          onChange={(target) => setStep(stepBarTarget(step, target as Step, vipsFound))}
          items={[
            { title: t("onboarding.vipsLabel") },
            { title: t("onboarding.gsLabel"), disabled: !vipsFound },
            { title: t("onboarding.stepReady"), disabled: !vipsFound },
          ]}
        />

        {step < 2 ? (
          <div className="onboarding-body">
            {hintKey && <p className="onboarding-hint">{t(hintKey)}</p>}
            <div className="onboarding-panel">
              {step === 0 ? (
                <div data-testid="onboarding-engine-vips">
                  <VipsEnginePanel variant="onboarding" />
                </div>
              ) : (
                <div data-testid="onboarding-engine-gs">
                  <GsEnginePanel variant="onboarding" autoFocus={!gsFound} />
                </div>
              )}
            </div>
          </div>
        ) : (
          <div className="onboarding-body">
            <div className="onboarding-done" data-testid="onboarding-done">
              <CircleCheck
                className="onboarding-done-icon"
                size={40}
                strokeWidth={1.75}
                aria-hidden="true"
              />
              <h2 className="onboarding-done-title">{t(summary.title)}</h2>
              <p className="onboarding-done-desc">{t(summary.desc)}</p>
            </div>
          </div>
        )}

        <div className="onboarding-footer">
          {step < 2 ? (
            <Button
              type="text"
              data-testid="onboarding-skip"
              loading={saving}
              onClick={() => void skip()}
            >
              {t("onboarding.skip")}
            </Button>
          ) : (
            <span />
          )}
          <div className="onboarding-footer-actions">
            {step > 0 && (
              <Button data-testid="onboarding-back" onClick={() => setStep(previousStep(step))}>
                {t("onboarding.back")}
              </Button>
            )}
            {step < 2 ? (
              <Tooltip title={blocked ? t("onboarding.nextDisabledTip") : undefined}>
                <span className="onboarding-next-wrap">
                  <Button
                    type="primary"
                    data-testid="onboarding-next"
                    disabled={blocked}
                    onClick={() => setStep(nextStep(step))}
                  >
                    {t("onboarding.next")}
                  </Button>
                </span>
              </Tooltip>
            ) : (
              <Button
                type="primary"
                data-testid="onboarding-start"
                loading={saving}
                onClick={() => void start()}
              >
                {t("onboarding.start")}
              </Button>
            )}
          </div>
        </div>
      </div>
    </div>
  );
}

