// A row action's button with its tooltip, which closes when pressed and stays closed until the
// pointer leaves: the compare dialog opens under a still pointer, and a tooltip still waiting
// out its delay would otherwise open above it.
import { Button, type ButtonProps, Tooltip } from "antd";
import { useRef, useState } from "react";

export function ActionButton({ title, onClick, ...button }: { title: string; onClick(): void } & Omit<ButtonProps, "onClick" | "title">) {
  const [tip, setTip] = useState(false);
  const pressed = useRef(false);
  return (
    <Tooltip title={title} open={tip} onOpenChange={(open) => setTip(open && !pressed.current)}>
      <Button
        type="text"
        size="small"
        aria-label={title}
        {...button}
        onMouseLeave={() => {
          pressed.current = false;
        }}
        onClick={() => {
          pressed.current = true;
          setTip(false);
          onClick();
        }}
      />
    </Tooltip>
  );
}
