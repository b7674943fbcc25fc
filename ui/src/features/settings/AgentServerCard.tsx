// The agent tool server's card, shown while the settings enable the server (it is set up in the
// settings file; this screen has no controls for it): whether it runs, where agents reach it,
// when it does not run, why, and when another program holds its IPv6 loopback, that agents must
// use 127.0.0.1, in the user's language.
import { Alert, Tag } from "antd";
import { Bot } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";

import { runtimeKeys, type RuntimeTranslate } from "../../i18n/keys";
import { mcpStatus } from "../../lib/commands";
import {
  MCP_FAILURE_MESSAGE_KEYS,
  MCP_WARNING_MESSAGE_KEYS,
  type McpFailure,
  type McpWarning,
} from "../../lib/contract.generated";
import { logger } from "../../lib/logger";
import type { McpStatus } from "../../lib/contract.generated";
import { settingsSavesSettled } from "../../lib/settingsSave";
import { useSettingsStore } from "../../stores/settingsStore";
import { SettingsCard } from "./SettingsCard";

/** Why the server does not run, or null when it runs or no start has failed. */
export function mcpFailureText(status: McpStatus, t: RuntimeTranslate): string | null {
  if (status.running || !status.error) return null;
  // mcp_status's failure code → its sentence (the back end's table).
  const key = Object.hasOwn(MCP_FAILURE_MESSAGE_KEYS, status.error)
    ? MCP_FAILURE_MESSAGE_KEYS[status.error as McpFailure]
    : "agent.failed";
  return t(key, { port: status.port, reason: status.reason || status.error });
}

/** What the running server cannot do (another program holds [::1] at its port), or null. */
export function mcpWarningText(status: McpStatus, t: RuntimeTranslate): string | null {
  if (!status.running || !status.warning) return null;
  const key = Object.hasOwn(MCP_WARNING_MESSAGE_KEYS, status.warning)
    ? MCP_WARNING_MESSAGE_KEYS[status.warning as McpWarning]
    : status.warning;
  return t(key, { port: status.port });
}

/** The server's status while `enabled`: asked once the saves under way have been applied, as
 * each save brings the server in line, and again when the window gets the focus back. */
function useMcpStatus(enabled: boolean): McpStatus | null {
  const config = useSettingsStore((s) => s.config);
  const [status, setStatus] = useState<McpStatus | null>(null);
  const [focusCount, setFocusCount] = useState(0);
  useEffect(() => {
    const again = () => setFocusCount((n) => n + 1);
    window.addEventListener("focus", again);
    return () => window.removeEventListener("focus", again);
  }, []);
  useEffect(() => {
    if (!enabled) return;
    let live = true;
    void (async () => {
      await settingsSavesSettled();
      try {
        const answer = await mcpStatus();
        if (live) setStatus(answer);
      } catch (error) {
        logger.warn("mcp_status failed:", error);
      }
    })();
    return () => {
      live = false;
    };
  }, [enabled, config, focusCount]);
  return enabled ? status : null;
}

export function AgentServerCard() {
  const { t } = useTranslation();
  const enabled = useSettingsStore((s) => s.config?.mcp.enabled ?? false);
  const status = useMcpStatus(enabled);
  if (!enabled) return null;

  const failure = status ? mcpFailureText(status, runtimeKeys(t)) : null;
  const warning = status ? mcpWarningText(status, runtimeKeys(t)) : null;
  const tag = !status ? null : status.running ? (
    <Tag className="engine-status-tag" color="success" data-testid="agent-server-state" data-state="running">
      {t("agent.running")}
    </Tag>
  ) : (
    <Tag className="engine-status-tag" color="error" data-testid="agent-server-state" data-state="stopped">
      {t("agent.stopped")}
    </Tag>
  );

  const body = status?.running ? (
    <>
      <div className="agent-server-address" data-testid="agent-server-address">
        {t("agent.address", { address: `http://127.0.0.1:${status.port}/mcp` })}
      </div>
      {warning && (
        <Alert
          type="warning"
          showIcon
          className="agent-server-warning"
          data-testid="agent-server-warning"
          data-code={status.warning}
          message={
            <>
              {warning} <span className="agent-server-retry">{t("agent.retry")}</span>
            </>
          }
        />
      )}
    </>
  ) : failure ? (
    <Alert
      type="warning"
      showIcon
      className="agent-server-failure"
      data-testid="agent-server-failure"
      data-code={status?.error}
      message={
        <>
          {failure} <span className="agent-server-retry">{t("agent.retry")}</span>
        </>
      }
    />
  ) : null;

  return (
    <SettingsCard
      icon={<Bot size={16} />}
      title={t("agent.title")}
      hint={t("agent.hint")}
      extra={tag}
      testId="settings-card-agent"
    >
      {body}
    </SettingsCard>
  );
}
