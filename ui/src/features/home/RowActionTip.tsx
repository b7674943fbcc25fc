// The tooltip of the row actions: one for the whole table rather than one a button, which would
// be most of what a page of rows costs to draw. It opens over the button (any element with
// `data-tip`) on which the pointer rests, closes when that button is pressed and stays closed
// until the pointer leaves it.
import { Tooltip } from "antd";
import { type RefObject, useEffect, useState } from "react";

import { useHomeShown } from "./backend";

// The widget kit's own delay before a tooltip opens.
const OPEN_DELAY_MS = 100;

interface Tip {
  text: string;
  left: number;
  top: number;
  width: number;
  height: number;
  /** A new tooltip for every button: it opens where that button is. */
  key: number;
}

export function RowActionTip({ area }: { area: RefObject<HTMLElement | null> }) {
  const [tip, setTip] = useState<Tip | null>(null);
  // The home view hidden under another keeps its hover: its tooltip goes with it.
  const homeShown = useHomeShown();
  if (!homeShown && tip) setTip(null);
  useEffect(() => {
    const el = area.current;
    if (!el) return;
    let target: Element | null = null;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let opened = 0;
    const close = () => {
      clearTimeout(timer);
      setTip(null);
    };
    const onOver = (event: PointerEvent) => {
      const button = event.target instanceof Element ? event.target.closest<HTMLElement>("[data-tip]") : null;
      if (button === target) return;
      target = button;
      close();
      if (!button) return;
      timer = setTimeout(() => {
        if (!button.isConnected) return;
        const box = button.getBoundingClientRect();
        const origin = el.getBoundingClientRect();
        opened += 1;
        setTip({
          text: button.dataset.tip ?? "",
          left: box.left - origin.left,
          top: box.top - origin.top,
          width: box.width,
          height: box.height,
          key: opened,
        });
      }, OPEN_DELAY_MS);
    };
    const onLeave = () => {
      target = null;
      close();
    };
    const onDown = (event: PointerEvent) => {
      if (target && event.target instanceof Node && target.contains(event.target)) close();
    };
    el.addEventListener("pointerover", onOver);
    el.addEventListener("pointerleave", onLeave);
    el.addEventListener("pointerdown", onDown, true);
    // A scrolled body has moved the button away from where the tooltip points.
    el.addEventListener("scroll", close, true);
    return () => {
      clearTimeout(timer);
      el.removeEventListener("pointerover", onOver);
      el.removeEventListener("pointerleave", onLeave);
      el.removeEventListener("pointerdown", onDown, true);
      el.removeEventListener("scroll", close, true);
    };
  }, [area]);
  if (!tip) return null;
  return (
    <Tooltip key={tip.key} title={tip.text} open>
      <span
        className="row-action-tip-anchor"
        aria-hidden
        style={{ left: tip.left, top: tip.top, width: tip.width, height: tip.height }}
      />
    </Tooltip>
  );
}
