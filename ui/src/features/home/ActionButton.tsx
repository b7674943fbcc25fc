// A row action's button. Its tooltip is the table's one (RowActionTip), which reads the title
// from `data-tip`.
import { Button, type ButtonProps } from "antd";
import { memo } from "react";

export const ActionButton = memo(function ActionButton({
  title,
  onClick,
  ...button
}: { title: string; onClick(): void } & Omit<ButtonProps, "onClick" | "title">) {
  return <Button type="text" size="small" aria-label={title} data-tip={title} {...button} onClick={onClick} />;
});
