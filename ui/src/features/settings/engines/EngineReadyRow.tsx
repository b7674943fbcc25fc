// The line the setup guide shows for an engine that is found.
import { CircleCheck } from "lucide-react";

export interface EngineReadyRowProps {
  testId: string;
  title: string;
  version?: string;
  path?: string;
}

export function EngineReadyRow({ testId, title, version, path }: EngineReadyRowProps) {
  return (
    <div className="onboarding-ready-status" data-testid={testId}>
      <CircleCheck className="onboarding-ready-icon" size={22} strokeWidth={2} aria-hidden="true" />
      <div className="onboarding-ready-copy">
        <div className="onboarding-ready-title">{title}</div>
        {version && <div className="onboarding-ready-version">{version}</div>}
        {path && (
          <div className="onboarding-ready-path" title={path}>
            {path}
          </div>
        )}
      </div>
    </div>
  );
}
