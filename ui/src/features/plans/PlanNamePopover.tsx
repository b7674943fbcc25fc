// A small popover with a name field, for New and Rename.
import { Button, Input, Popover } from "antd";
import { type ReactElement, useState } from "react";
import { useTranslation } from "react-i18next";

import { toast } from "../../lib/toast";
import { planActions } from "./planActions";

export interface PlanNamePopoverProps {
  title: string;
  initialValue?: string;
  onSubmit(name: string): Promise<unknown>;
  children: ReactElement;
  disabled?: boolean;
}

export function PlanNamePopover({ title, initialValue, onSubmit, children, disabled }: PlanNamePopoverProps) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const [text, setText] = useState(initialValue ?? "");
  const [busy, setBusy] = useState(false);

  const submit = async () => {
    const name = text.trim();
    if (!name) return void toast.error(t("plans.nameEmpty"));
    if (name !== initialValue && planActions.plans().some((plan) => plan.name === name)) {
      return void toast.error(t("plans.nameDuplicate"));
    }
    setBusy(true);
    try {
      await onSubmit(name);
      setOpen(false);
    } catch {
      // The settings store has shown the refused save; the field keeps its text.
    } finally {
      setBusy(false);
    }
  };

  return (
    <Popover
      trigger="click"
      placement="bottom"
      open={open && !disabled}
      onOpenChange={(next) => {
        if (next) setText(initialValue ?? "");
        setOpen(next);
      }}
      content={
        <div className="plan-name-popover">
          <div className="plan-name-popover-title">{title}</div>
          <Input
            size="small"
            autoFocus
            placeholder={t("plans.name")}
            value={text}
            onChange={(e) => setText(e.target.value)}
            onPressEnter={() => void submit()}
            aria-label={t("plans.name")}
          />
          <Button size="small" type="primary" loading={busy} onClick={() => void submit()} block>
            {t("common.save")}
          </Button>
        </div>
      }
    >
      {children}
    </Popover>
  );
}
