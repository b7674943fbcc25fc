// The frame of every settings block: an optional head (icon, title, hint, extra), an optional
// body and an optional footer, each drawn only when given.
import type { ReactNode } from "react";

export interface SettingsCardProps {
  icon?: ReactNode;
  title?: ReactNode;
  hint?: ReactNode;
  extra?: ReactNode;
  children?: ReactNode;
  footer?: ReactNode;
  className?: string;
  testId?: string;
}

export function SettingsCard({
  icon,
  title,
  hint,
  extra,
  children,
  footer,
  className,
  testId,
}: SettingsCardProps) {
  const hasHead = icon != null || title != null || extra != null;
  const hasCopyText = title != null || hint != null;
  return (
    <section
      className={className ? `settings-card ${className}` : "settings-card"}
      data-testid={testId}
    >
      {hasHead && (
        <div className="settings-card-head">
          <div className="settings-card-copy">
            {icon != null && (
              <span className="settings-card-icon" aria-hidden="true">
                {icon}
              </span>
            )}
            {hasCopyText && (
              <div className="settings-card-copy-text">
                {title != null && <div className="settings-card-title">{title}</div>}
                {hint != null && <div className="settings-card-hint">{hint}</div>}
              </div>
            )}
          </div>
          {extra}
        </div>
      )}
      {children != null && <div className="settings-card-body">{children}</div>}
      {footer != null && <div className="settings-card-footer">{footer}</div>}
    </section>
  );
}
