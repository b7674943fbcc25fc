// A card of a plans dialog tab: a title with its hint, an optional switch, a body and a footer.
import { type ReactNode, useId } from "react";

export function PlanCard({
  title,
  hint,
  toggle,
  disabled,
  children,
  footer,
}: {
  title: ReactNode;
  hint?: ReactNode;
  toggle?: ReactNode;
  disabled?: boolean;
  children?: ReactNode;
  footer?: ReactNode;
}) {
  const titleId = useId();
  return (
    // A faded card is an inactive group: its controls are disabled too, and it says so.
    <section
      className={`plans-card${disabled ? " is-disabled" : ""}`}
      role="group"
      aria-labelledby={titleId}
      aria-disabled={disabled || undefined}
    >
      <div className="plans-card-head-row">
        <div>
          <div className="plans-card-title" id={titleId}>
            {title}
          </div>
          {hint && <div className="plans-card-hint">{hint}</div>}
        </div>
        {toggle && <div className="plans-save-switch">{toggle}</div>}
      </div>
      {children && <div className="plans-card-content">{children}</div>}
      {footer && <div className="plans-card-footer">{footer}</div>}
    </section>
  );
}
