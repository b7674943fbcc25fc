// The status cell of a list row: an animated icon and a label that shows the row's notice when
// it has one, with the failure reason in the user's language as its tooltip.
import { Tooltip } from "antd";
import { memo, useId, useLayoutEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";

import { runtimeKeys } from "../../i18n/keys";
import { useHomeShown } from "./backend";
import type { RowStatus } from "./fileListStore";
import { type Failure, type Notice, translateFailure, translateNotice } from "./notices";

export type ShownState = RowStatus | "queued";
type IconKind = "dot" | "activity" | "check" | "alert";

const iconKind = (state: ShownState): IconKind =>
  state === "processing" ? "activity" : state === "done" ? "check" : state === "error" ? "alert" : "dot";

export interface StatusCellProps {
  /** The row shown: a cell that goes on to show another row (the table's next page) shows its
   * state as it is, without the change's motion. */
  rowId?: string;
  status: RowStatus;
  queued: boolean;
  reason?: Failure;
  notice?: Notice;
}

export interface StatusTexts {
  shown: ShownState;
  label: string;
  showsNotice: boolean;
  tooltip?: string;
  ariaLabel: string;
}

/** What the cell says, from the row's state, its failure reason and its notice. */
export function statusTexts(
  props: StatusCellProps,
  t: (key: string) => string,
): StatusTexts {
  const shown: ShownState = props.queued && props.status === "pending" ? "queued" : props.status;
  const word = t(`home.status.${shown}`);
  const noticeText = props.notice ? translateNotice(props.notice, t) : undefined;
  const showsNotice = noticeText !== undefined && shown !== "error";
  const label = showsNotice ? noticeText : word;
  let tooltip: string | undefined;
  if (shown === "error" && props.reason) tooltip = translateFailure(props.reason, t);
  else if (noticeText !== undefined && noticeText !== label) tooltip = noticeText;
  return { shown, label, showsNotice, tooltip, ariaLabel: noticeText ? `${word} ${noticeText}` : word };
}

const reducedMotion = () =>
  typeof window !== "undefined" &&
  typeof window.matchMedia === "function" &&
  window.matchMedia("(prefers-reduced-motion: reduce)").matches;

/** Eight ticks round a circle whose light runs round while a file is processed. */
export function ActivityTicks() {
  return (
    <span className="activity-ticks" aria-hidden>
      {Array.from({ length: 8 }, (_, i) => (
        <span
          key={i}
          className="activity-tick"
          style={{ transform: `rotate(${i * 45}deg)`, animationDelay: `${-(i / 8) * 0.8}s` }}
        />
      ))}
    </span>
  );
}

const CheckMark = () => (
  <svg viewBox="0 0 24 24" width={14} height={14} fill="none" stroke="currentColor" strokeWidth={2.25} strokeLinecap="round" strokeLinejoin="round" aria-hidden>
    <path d="M20 6 9 17l-5-5" />
  </svg>
);
const AlertMark = () => (
  <svg viewBox="0 0 24 24" width={14} height={14} fill="none" stroke="currentColor" strokeWidth={2.1} strokeLinecap="round" strokeLinejoin="round" aria-hidden>
    <circle cx="12" cy="12" r="10" />
    <line x1="12" x2="12" y1="8" y2="12" />
    <line x1="12" x2="12.01" y1="16" y2="16" />
  </svg>
);

const KINDS: IconKind[] = ["dot", "activity", "check", "alert"];

function StatusIcon({ state, rowId }: { state: ShownState; rowId?: string }) {
  const layers = useRef<Partial<Record<IconKind, HTMLSpanElement | null>>>({});
  const last = useRef<{ state: ShownState; rowId?: string } | null>(null);
  const running = useRef<Animation[]>([]);
  const kind = iconKind(state);
  // A layer's picture is drawn once the cell has shown its state: most rows of a long list stay
  // pending while on screen, and a page of them is drawn the faster.
  const [drawn, setDrawn] = useState<ReadonlySet<IconKind>>(() => new Set([kind]));
  if (!drawn.has(kind)) setDrawn(new Set([...drawn, kind]));

  useLayoutEffect(() => {
    const seen = last.current;
    const previous = seen && seen.rowId === rowId ? seen.state : null;
    last.current = { state, rowId };
    const oldKind = previous === null ? null : iconKind(previous);
    const setStill = () => {
      for (const k of KINDS) {
        const el = layers.current[k];
        if (el) {
          el.style.opacity = k === kind ? "1" : "0";
          el.style.transform = "scale(1)";
        }
      }
    };
    // No fill: the layers' own styles already hold the end state the motion runs into, so that
    // a motion left behind cannot hold a layer of a row shown later in this cell.
    const animate = (el: HTMLElement | null | undefined, frames: Keyframe[], options: KeyframeAnimationOptions) => {
      if (!el || typeof el.animate !== "function") return;
      running.current.push(el.animate(frames, options));
    };
    for (const a of running.current) a.cancel();
    running.current = [];
    setStill();
    if (previous === null || previous === state || oldKind === kind || reducedMotion()) return;
    animate(layers.current[oldKind!], [{ opacity: 1, transform: "scale(1)" }, { opacity: 0, transform: "scale(0.82)" }], {
      duration: 160,
      easing: "cubic-bezier(0.55, 0.085, 0.68, 0.53)",
    });
    const from = kind === "check" ? 0.72 : 0.88;
    animate(layers.current[kind], [{ opacity: 0, transform: `scale(${from})` }, { opacity: 1, transform: "scale(1)" }], {
      duration: 280,
      easing: "cubic-bezier(0.25, 0.46, 0.45, 0.94)",
    });
  }, [state, kind, rowId]);

  useLayoutEffect(
    () => () => {
      for (const a of running.current) a.cancel();
    },
    [],
  );

  const layer = (k: IconKind, child: React.ReactNode) => (
    <span
      className={`row-status-layer row-status-layer--${k}`}
      data-layer={k}
      data-visible={k === kind ? "true" : "false"}
      ref={(el) => void (layers.current[k] = el)}
      style={{ opacity: k === kind ? 1 : 0 }}
    >
      {child}
    </span>
  );
  return (
    <span className={`row-status-icon${state === "queued" ? " row-status-icon--queued" : ""}`} aria-hidden>
      {layer("activity", drawn.has("activity") && <ActivityTicks />)}
      {layer("check", drawn.has("check") && <CheckMark />)}
      {layer("alert", drawn.has("alert") && <AlertMark />)}
      {layer("dot", drawn.has("dot") && <span className={state === "queued" ? "row-status-ring" : "row-status-dot"} />)}
    </span>
  );
}

export const StatusCell = memo(function StatusCell(props: StatusCellProps) {
  const { t } = useTranslation();
  const texts = statusTexts(props, runtimeKeys(t));
  const descriptionId = useId();
  // The tooltip's state belongs to the row it was opened on.
  const [tip, setTip] = useState<{ open: boolean; rowId?: string }>({ open: false });
  // The home view hidden under another keeps its hover and focus: its tooltip goes with it.
  if (!useHomeShown() && tip.open) setTip({ open: false });
  const tipOpen = tip.open && tip.rowId === props.rowId;
  const setTipOpen = (open: boolean) => setTip({ open, rowId: props.rowId });
  // A cell with a failure text takes the focus, so that the text is there for the keyboard (the
  // tooltip opens on focus too) and for screen readers (its description: the hidden copy, or the
  // open tooltip, which the kit names as the description itself).
  const described = texts.tooltip !== undefined;
  const cell = (
    <span
      role="status"
      data-testid="row-status"
      data-status={texts.shown}
      className={`row-status row-status--${texts.shown}`}
      aria-label={texts.ariaLabel}
      tabIndex={described ? 0 : undefined}
      aria-describedby={described && !tipOpen ? descriptionId : undefined}
    >
      <StatusIcon state={texts.shown} rowId={props.rowId} />
      <span className="row-status-label" data-testid={texts.showsNotice ? "row-status-hint" : undefined}>
        {texts.label}
      </span>
      {described && (
        <span id={descriptionId} className="visually-hidden" data-testid="row-status-description">
          {texts.tooltip}
        </span>
      )}
    </span>
  );
  return described ? (
    <Tooltip title={texts.tooltip} trigger={["hover", "focus"]} open={tipOpen} onOpenChange={setTipOpen}>
      {cell}
    </Tooltip>
  ) : (
    cell
  );
});
