// Zoom, pan and keys of the compare view, as pure functions of its state.
export type CompareMode = "split" | "side" | "diff";

export interface ViewState {
  scale: number;
  x: number;
  y: number;
}

export const MIN_SCALE = 0.1;
export const MAX_SCALE = 20;
export const ZOOM_STEP = 1.25;
export const PAN_THRESHOLD = 1.001;
export const DIVIDER_STEP = 2;
export const FIT: ViewState = { scale: 1, x: 0, y: 0 };

export const clampScale = (scale: number) => Math.min(MAX_SCALE, Math.max(MIN_SCALE, scale));

export const zoomIn = (v: ViewState): ViewState => ({ ...v, scale: clampScale(v.scale * ZOOM_STEP) });
export const zoomOut = (v: ViewState): ViewState => ({ ...v, scale: clampScale(v.scale / ZOOM_STEP) });

export const zoomLabel = (v: ViewState) => `${Math.round(v.scale * 100)}%`;

export const isPannable = (mode: CompareMode, v: ViewState) => mode !== "split" || v.scale > PAN_THRESHOLD;

/** A wheel step about the point (cx, cy), given as its offset from the box's centre. */
export function wheelZoom(v: ViewState, deltaY: number, ctrl: boolean, cx: number, cy: number): ViewState {
  const factor = Math.exp(-deltaY * (ctrl ? 0.01 : 0.002));
  const scale = clampScale(v.scale * factor);
  const ratio = scale / v.scale;
  return { scale, x: cx - (cx - v.x) * ratio, y: cy - (cy - v.y) * ratio };
}

/** Shows the before image's pixels one to one inside a box of the given size. */
export function actualSize(
  natural: { width: number; height: number } | null,
  box: { width: number; height: number },
): ViewState {
  if (!natural || natural.width <= 0 || natural.height <= 0) return FIT;
  const r = Math.min(box.width / natural.width, box.height / natural.height);
  return { scale: r > 0 ? clampScale(1 / r) : 1, x: 0, y: 0 };
}

export interface KeyInput {
  key: string;
  ctrlKey?: boolean;
  altKey?: boolean;
  metaKey?: boolean;
}

export type KeyAction =
  | { kind: "divider"; position: number }
  | { kind: "reset" }
  | { kind: "actual" }
  | { kind: "fit" }
  | null;

/** What a key does: the divider moves in split mode only; modified keys do nothing. */
export function compareKeyAction(event: KeyInput, mode: CompareMode, divider: number): KeyAction {
  if (event.ctrlKey || event.altKey || event.metaKey) return null;
  switch (event.key) {
    case "ArrowLeft":
    case "ArrowRight": {
      if (mode !== "split") return null;
      const delta = event.key === "ArrowLeft" ? -DIVIDER_STEP : DIVIDER_STEP;
      return { kind: "divider", position: Math.min(100, Math.max(0, divider + delta)) };
    }
    case "r":
    case "R":
      return { kind: "reset" };
    case "1":
      return { kind: "actual" };
    case "0":
      return { kind: "fit" };
    default:
      return null;
  }
}
