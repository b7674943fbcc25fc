// A row action's button: the kit's small text button holding an icon, drawn as a plain button
// (see rowKit). Its tooltip is the table's one (RowActionTip), which reads the title from
// `data-tip`.
import { memo, type ReactNode } from "react";

import { useRowKit } from "./rowKit";

export const ActionButton = memo(function ActionButton({
  title,
  icon,
  onClick,
  "data-testid": testId,
}: {
  title: string;
  icon: ReactNode;
  onClick(): void;
  "data-testid"?: string;
}) {
  const kit = useRowKit();
  return (
    <button type="button" className={kit.iconButton} aria-label={title} data-tip={title} data-testid={testId} onClick={onClick}>
      <span className={kit.buttonIcon}>{icon}</span>
    </button>
  );
});
