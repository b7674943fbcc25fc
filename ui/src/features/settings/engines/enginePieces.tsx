// Pieces every engine panel shares: the status tag, "Recheck" and the path row with its
// commit rules.
import { Button, Input, Tag } from "antd";
import { FolderOpen, RefreshCw } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";

import { showFailure } from "../../../lib/failure";
import { logger } from "../../../lib/logger";
import { useSettingsStore } from "../../../stores/settingsStore";
import { saveSettings } from "../saveSettings";
import { engineState } from "./engineLogic";

export type EnginePathKey =
  | "libvips_cmd_path"
  | "ghostscript_cmd_path"
  | "realesrgan_cmd_path"
  | "infer_cmd_path";

export interface StatusTagProps {
  status: { found: boolean; version?: string } | null;
  fallbackVersion: string;
  notFoundText: string;
  /** The engine's commands are not part of this build. */
  unavailable?: boolean;
  testId: string;
}

export function EngineStatusTag({
  status,
  fallbackVersion,
  notFoundText,
  unavailable,
  testId,
}: StatusTagProps) {
  const { t } = useTranslation();
  if (unavailable) {
    return (
      <Tag className="engine-status-tag" data-testid={testId} data-state="unavailable">
        {t("settings.engineUnavailable")}
      </Tag>
    );
  }
  const state = engineState(status);
  if (state === "loading") {
    return (
      <Tag className="engine-status-tag" data-testid={testId} data-state="loading">
        {t("common.loading")}
      </Tag>
    );
  }
  if (state === "found") {
    return (
      <Tag className="engine-status-tag" color="success" data-testid={testId} data-state="found">
        {status?.version || fallbackVersion}
      </Tag>
    );
  }
  return (
    <Tag className="engine-status-tag" color="error" data-testid={testId} data-state="missing">
      {notFoundText}
    </Tag>
  );
}

/** "Recheck": loading while the store's refresh runs. */
export function RecheckButton({ refresh, testId }: { refresh: () => Promise<void>; testId: string }) {
  const { t } = useTranslation();
  const [checking, setChecking] = useState(false);
  const run = async () => {
    setChecking(true);
    try {
      await refresh();
    } finally {
      setChecking(false);
    }
  };
  return (
    <Button
      type="link"
      size="small"
      className="engine-recheck"
      data-testid={testId}
      loading={checking}
      icon={<RefreshCw size={14} />}
      onClick={() => void run()}
    >
      {t("onboarding.recheck")}
    </Button>
  );
}

export interface EnginePathOptions {
  settingsKey: EnginePathKey;
  refresh: () => Promise<void>;
  pick: () => Promise<string>;
  /** The console line of a failed pick, such as "pick_vips_path_dialog failed:". */
  pickLog: string;
  /** The cut-out panel also shows a failed pick to the user. */
  showPickFailure?: boolean;
}

/**
 * The path field's text and its two ways of committing: leaving the field (always, even
 * unchanged, never trimmed) and a non-empty answer of the file dialog.
 */
export function useEnginePath(options: EnginePathOptions) {
  const { settingsKey, refresh, pick, pickLog, showPickFailure } = options;
  const stored = useSettingsStore((s) => s.config?.[settingsKey] ?? "");
  const [text, setText] = useState(stored);
  // The field follows every change of the stored value, made here or anywhere else.
  const [seen, setSeen] = useState(stored);
  if (seen !== stored) {
    setSeen(stored);
    setText(stored);
  }

  const commit = async (value: string) => {
    setText(value);
    const saved = await saveSettings({ [settingsKey]: value }, `save ${settingsKey} failed:`);
    // A refused save shows the path the back end holds, not the one it refused.
    if (!saved) setText(useSettingsStore.getState().config?.[settingsKey] ?? "");
    await refresh();
  };

  const browse = async () => {
    let chosen: string;
    try {
      chosen = await pick();
    } catch (error) {
      if (showPickFailure) showFailure(pickLog, error);
      else logger.warn(pickLog, error);
      return;
    }
    if (chosen !== "") await commit(chosen);
  };

  return { text, setText, commit, browse };
}

export interface PathRowProps {
  path: ReturnType<typeof useEnginePath>;
  placeholder: string;
  testId: string;
  disabled?: boolean;
}

export function EnginePathRow({ path, placeholder, testId, disabled }: PathRowProps) {
  const { t } = useTranslation();
  return (
    <div className="settings-field-row">
      <Input
        value={path.text}
        placeholder={placeholder}
        data-testid={`${testId}-input`}
        aria-label={placeholder}
        disabled={disabled}
        spellCheck={false}
        onChange={(e) => path.setText(e.target.value)}
        onBlur={(e) => void path.commit(e.target.value)}
      />
      <Button
        data-testid={`${testId}-browse`}
        icon={<FolderOpen size={14} />}
        disabled={disabled}
        onClick={() => void path.browse()}
      >
        {t("settings.browse")}
      </Button>
    </div>
  );
}
