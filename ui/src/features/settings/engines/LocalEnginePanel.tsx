// The vips and Ghostscript panels: found on the machine, enabled in one click, or given a
// path. Both have a settings form and the compact form the setup guide shows.
import { Alert, Button, Collapse } from "antd";
import { Download, FileType, Images, LoaderCircle, RefreshCw } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";

import type { MessageKey } from "../../../i18n/keys";
import {
  installGhostscriptEngine,
  installVipsEngine,
  pickGhostscriptPathDialog,
  pickVipsPathDialog,
} from "../../../lib/commands";
import { errorText, showFailure } from "../../../lib/failure";
import { logger } from "../../../lib/logger";
import { toast } from "../../../lib/toast";
import type { EngineInstallResult, EngineVersionInfo } from "../../../lib/contract.generated";
import { shell } from "../../../lib/shell";
import { useGhostscriptStatusStore, useVipsStatusStore } from "../../../stores/engineStores";
import { useSettingsStore } from "../../../stores/settingsStore";
import { SettingsCard } from "../SettingsCard";
import { EngineReadyRow } from "./EngineReadyRow";
import { installFailure } from "./engineLogic";
import { GHOSTSCRIPT_DOWNLOAD_URL, HOMEBREW_URL } from "./engineLinks";
import {
  EnginePathRow,
  EngineStatusTag,
  RecheckButton,
  useEnginePath,
  type EnginePathKey,
} from "./enginePieces";
import { keyFor, useHintLook, vipsOfferLook, type HintLook, type LookKeys, useMacTexts } from "../../../lib/hintLook";

export type PanelVariant = "settings" | "onboarding";

interface LocalEngineSpec {
  kind: "vips" | "gs";
  testId: string;
  settingsKey: EnginePathKey;
  useStatus: () => EngineVersionInfo | null;
  refresh: () => Promise<void>;
  pick: () => Promise<string>;
  pickLog: string;
  install: () => Promise<EngineInstallResult>;
  installLog: string;
  fallbackVersion: string;
  notFoundKey: MessageKey;
  titleKey: MessageKey;
  readyTestId: string;
  readyTitleKey: MessageKey;
  icon: ReactNode;
  placeholder: LookKeys;
  hint: LookKeys;
  /** The hint in the setup guide, where the path row waits under "Custom install". */
  guideHint?: LookKeys;
  button: LookKeys;
  busy: LookKeys;
  doneKey: MessageKey;
  /** The failure text of a rejected call, by look. */
  failed: LookKeys;
}

const VIPS_HINT: LookKeys = {
  win: "onboarding.oneClickHintBuiltIn",
  mac: "onboarding.oneClickHintMac",
  linux: "onboarding.oneClickHintLinux",
};

const VIPS: LocalEngineSpec = {
  kind: "vips",
  testId: "engine-vips",
  settingsKey: "libvips_cmd_path",
  useStatus: () => useVipsStatusStore((s) => s.status),
  refresh: () => useVipsStatusStore.getState().refresh(),
  pick: pickVipsPathDialog,
  pickLog: "pick_vips_path_dialog failed:",
  install: installVipsEngine,
  installLog: "install_vips_engine failed:",
  fallbackVersion: "vips",
  notFoundKey: "settings.vipsNotFound",
  titleKey: "settings.vipsPath",
  readyTestId: "onboarding-vips-ready",
  readyTitleKey: "onboarding.engineReady",
  icon: <Images size={14} />,
  placeholder: {
    win: "settings.vipsPathTipWin",
    mac: "settings.vipsPathTipMac",
    linux: "settings.vipsPathTipLinux",
  },
  hint: VIPS_HINT,
  guideHint: { ...VIPS_HINT, linux: "onboarding.oneClickHintLinuxGuide" },
  button: { win: "onboarding.oneClickBuiltIn", mac: "onboarding.oneClick" },
  busy: { win: "onboarding.oneClickBusyBuiltIn", mac: "onboarding.oneClickBusy" },
  doneKey: "onboarding.oneClickDone",
  failed: { win: "onboarding.oneClickFailedBuiltIn", mac: "onboarding.oneClickFailed" },
};

const GS: LocalEngineSpec = {
  kind: "gs",
  testId: "engine-gs",
  settingsKey: "ghostscript_cmd_path",
  useStatus: () => useGhostscriptStatusStore((s) => s.status),
  refresh: () => useGhostscriptStatusStore.getState().refresh(),
  pick: pickGhostscriptPathDialog,
  pickLog: "pick_ghostscript_path_dialog failed:",
  install: installGhostscriptEngine,
  installLog: "install_ghostscript_engine failed:",
  fallbackVersion: "Ghostscript",
  notFoundKey: "settings.gsNotFound",
  titleKey: "settings.gsPath",
  readyTestId: "onboarding-gs-ready",
  readyTitleKey: "onboarding.gsReady",
  icon: <FileType size={14} />,
  placeholder: {
    win: "settings.gsPathTipWin",
    mac: "settings.gsPathTipMac",
    linux: "settings.gsPathTipLinux",
  },
  hint: {
    win: "onboarding.oneClickHintGsWin",
    mac: "onboarding.oneClickHintGsMac",
    linux: "onboarding.oneClickHintGsLinux",
  },
  button: { win: "onboarding.oneClickGsDownload", mac: "onboarding.oneClickGs" },
  busy: { win: "onboarding.oneClickGsDownloadBusy", mac: "onboarding.oneClickBusy" },
  doneKey: "onboarding.oneClickGsDone",
  failed: { win: "onboarding.oneClickGsFailed", mac: "onboarding.oneClickGsFailed" },
};

interface PanelProps {
  variant?: PanelVariant;
  autoFocus?: boolean;
}

function LocalEnginePanel({
  spec,
  variant = "settings",
  autoFocus = false,
}: PanelProps & { spec: LocalEngineSpec }) {
  const { t } = useTranslation();
  // Which texts: the system's, whatever look the frame wears.
  const isMac = useMacTexts();
  const pathLook = useHintLook();
  const status = spec.useStatus();
  const found = status?.found === true;
  // Not yet answered: the texts claim nothing about the engine.
  const missing = status !== null && !found;
  // The one-click texts: for vips they follow whether this build ships the engine.
  const look = spec.kind === "vips" ? vipsOfferLook(isMac, status?.bundled) : pathLook;
  // Without a shipped engine nothing can be enabled in one click: the user installs the
  // system's package and checks again, or picks a program.
  const oneClick = !(spec.kind === "vips" && look === "linux");
  const [installing, setInstalling] = useState(false);
  const [brewMissing, setBrewMissing] = useState(false);
  const [customOpen, setCustomOpen] = useState(false);
  const path = useEnginePath({
    settingsKey: spec.settingsKey,
    refresh: spec.refresh,
    pick: spec.pick,
    pickLog: spec.pickLog,
  });

  useEffect(() => {
    void spec.refresh();
  }, [spec]);

  const install = async () => {
    setInstalling(true);
    setBrewMissing(false);
    try {
      const result = await spec.install();
      if (result.ok) {
        await useSettingsStore.getState().load();
        await spec.refresh();
        toast.success(t(spec.doneKey));
        return;
      }
      setCustomOpen(true);
      const failure = installFailure(spec.kind, result, isMac);
      if (failure.kind === "brew") setBrewMissing(true);
      else if (failure.kind === "gs-download-page")
        shell.openUrl(GHOSTSCRIPT_DOWNLOAD_URL).catch((error: unknown) =>
          logger.warn("open Ghostscript download page failed:", error),
        );
      else toast.error(failure.text ?? t(failure.key));
    } catch (error) {
      setCustomOpen(true);
      showFailure(spec.installLog, error, errorText(error) || t(keyFor(spec.failed, look)));
    } finally {
      setInstalling(false);
    }
  };

  const checkAgain = async () => {
    setInstalling(true);
    try {
      await spec.refresh();
    } finally {
      setInstalling(false);
    }
  };

  const tag = (
    <EngineStatusTag
      status={status}
      fallbackVersion={spec.fallbackVersion}
      notFoundText={t(spec.notFoundKey)}
      testId={`${spec.testId}-status`}
    />
  );
  const recheck = <RecheckButton refresh={spec.refresh} testId={`${spec.testId}-recheck`} />;
  const pathRow = (
    <EnginePathRow
      path={path}
      placeholder={found && status?.path ? status.path : t(keyFor(spec.placeholder, pathLook))}
      testId={spec.testId}
    />
  );
  const brewWarning = brewMissing && (
    <Alert
      className="engine-brew-warning"
      type="warning"
      showIcon
      title={t("onboarding.brewMissing")}
      action={
        <Button
          size="small"
          onClick={() =>
            shell.openUrl(HOMEBREW_URL).catch((error: unknown) =>
              logger.warn("open Homebrew page failed:", error),
            )
          }
        >
          {t("onboarding.openBrew")}
        </Button>
      }
    />
  );

  if (variant === "onboarding") {
    return (
      <OnboardingForm
        spec={spec}
        found={found}
        status={status}
        installing={installing}
        autoFocus={spec.kind === "vips" || autoFocus}
        look={look}
        oneClick={oneClick}
        onInstall={() => void install()}
        onRecheck={() => void checkAgain()}
        brewWarning={brewWarning}
        customOpen={customOpen}
        setCustomOpen={setCustomOpen}
        toolbar={
          <>
            {tag}
            {recheck}
          </>
        }
        pathRow={pathRow}
      />
    );
  }

  return (
    <SettingsCard
      icon={spec.icon}
      title={t(spec.titleKey)}
      hint={missing ? t(keyFor(spec.hint, look)) : t(keyFor(spec.placeholder, pathLook))}
      testId={spec.testId}
      extra={
        <div className="settings-engine-extra">
          {tag}
          {recheck}
        </div>
      }
    >
      {pathRow}
      {((missing && oneClick) || brewWarning) && (
        <div className="settings-engine-action">
          {missing && oneClick && (
            <Button
              type="primary"
              data-testid={`${spec.testId}-install`}
              icon={<Download size={14} />}
              loading={installing}
              onClick={() => void install()}
            >
              {installing ? t(keyFor(spec.busy, look)) : t(keyFor(spec.button, look))}
            </Button>
          )}
          {brewWarning}
        </div>
      )}
    </SettingsCard>
  );
}

interface OnboardingFormProps {
  spec: LocalEngineSpec;
  found: boolean;
  status: EngineVersionInfo | null;
  installing: boolean;
  autoFocus: boolean;
  look: HintLook;
  /** Whether the big button enables an engine; otherwise it checks again. */
  oneClick: boolean;
  onInstall: () => void;
  onRecheck: () => void;
  brewWarning: ReactNode;
  customOpen: boolean;
  setCustomOpen: (open: boolean) => void;
  toolbar: ReactNode;
  pathRow: ReactNode;
}

function OnboardingForm(props: OnboardingFormProps) {
  const { t } = useTranslation();
  const { spec, found, status, installing, look } = props;
  const button = useRef<HTMLButtonElement>(null);
  // The block with the button shows once the back end has said the engine is missing.
  const offered = status !== null && !found;
  useEffect(() => {
    if (offered && props.autoFocus) button.current?.focus();
  }, [offered, props.autoFocus]);

  return (
    <div className="engine-onboarding" data-testid={`${spec.testId}-onboarding`}>
      {found ? (
        <EngineReadyRow
          testId={spec.readyTestId}
          title={t(spec.readyTitleKey)}
          version={status?.version || spec.fallbackVersion}
          path={status?.path}
        />
      ) : status === null ? (
        // Until the back end has answered, nothing is said about the engine: neither that it is
        // there nor how this build would provide it.
        <div
          className="onboarding-ready-status onboarding-checking-status"
          role="status"
          data-testid={`${spec.testId}-checking`}
        >
          <LoaderCircle className="onboarding-checking-icon spin" size={22} strokeWidth={2} aria-hidden="true" />
          <div className="onboarding-ready-copy">
            <div className="onboarding-ready-title">{t("common.loading")}</div>
          </div>
        </div>
      ) : (
        <div
          className="vips-one-click"
          data-testid={spec.kind === "gs" ? "onboarding-gs-install" : "onboarding-vips-install"}
        >
          <Button
            ref={button}
            type="primary"
            size="large"
            block
            className="vips-one-click-btn"
            icon={props.oneClick ? <Download size={16} /> : <RefreshCw size={16} />}
            loading={installing}
            data-testid={`${spec.testId}-one-click`}
            onClick={props.oneClick ? props.onInstall : props.onRecheck}
          >
            {!props.oneClick
              ? t("onboarding.recheck")
              : installing
                ? t(keyFor(spec.busy, look))
                : t(keyFor(spec.button, look))}
          </Button>
          <p className="vips-one-click-hint">{t(keyFor(spec.guideHint ?? spec.hint, look))}</p>
          {props.brewWarning}
        </div>
      )}
      <Collapse
        className="vips-custom-collapse"
        bordered={false}
        activeKey={props.customOpen ? ["custom"] : []}
        onChange={(keys) => props.setCustomOpen((Array.isArray(keys) ? keys : [keys]).includes("custom"))}
        items={[
          {
            key: "custom",
            label: t("onboarding.customInstall"),
            children: (
              <div className="vips-custom-body">
                <div className="vips-custom-toolbar">{props.toolbar}</div>
                {props.pathRow}
              </div>
            ),
          },
        ]}
      />
    </div>
  );
}

export function VipsEnginePanel(props: { variant?: PanelVariant }) {
  return <LocalEnginePanel spec={VIPS} {...props} />;
}

export function GsEnginePanel(props: PanelProps) {
  return <LocalEnginePanel spec={GS} {...props} />;
}
