// The compare view of one processed file: split, side by side and difference, with zoom and pan
// shared by all three modes, keys, the pixel and byte sizes, and a freeze for animated sources.
import { Modal, Segmented, Tooltip } from "antd";
import {
  Columns2,
  Diff,
  Expand,
  Pause,
  Play,
  RotateCcw,
  ScanLine,
  SquareSplitHorizontal,
  X,
  ZoomIn,
  ZoomOut,
} from "lucide-react";
import { type PointerEvent as ReactPointerEvent, useCallback, useEffect, useRef, useState } from "react";
import * as Slider from "react-compare-slider/components";
import { useReactCompareSlider } from "react-compare-slider/hooks";
import { useTranslation } from "react-i18next";

import { assetUrl } from "../../bridge";
import { generateComparePreview } from "../../lib/commands";
import { fileExtension, formatBytes, mimeTypeForExt } from "../../lib/display";
import { shell } from "../../lib/shell";
import type { FileRow } from "../home/fileListStore";
import { ratioText } from "../home/fileListStore";
import {
  actualSize,
  compareKeyAction,
  type CompareMode,
  FIT,
  isPannable,
  type ViewState,
  wheelZoom,
  zoomIn,
  zoomLabel,
  zoomOut,
} from "./compareView";
import "./compare.css";

type Size = { width: number; height: number } | null;
type Copies = { before: string; after: string } | null;
type Side = "before" | "after";
/** The address each image shows; none while it is not decided yet. */
type Sources = { before?: string; after?: string };

const sizeText = (s: Size) => (s ? `${s.width}×${s.height}` : "—");

/**
 * The addresses of both images. The back end first says whether the web view would draw a file
 * wrongly or not at all (CMYK, a colour profile, a format it cannot decode): such a file shows
 * the sRGB picture the back end rendered of it. Any other file is read into memory, so that the
 * image does not depend on the asset scope's caching; until then, and for good when the read
 * fails, it shows the file's asset address.
 */
function useImageSources(file: FileRow | null): Sources {
  const [sources, setSources] = useState<Sources & { key: string }>({ key: "" });
  const id = file?.id;
  const preview = file?.preview;
  const targetPath = file?.targetPath;
  const ext = file?.ext;
  const key = `${id}\n${preview}\n${targetPath}\n${ext}`;
  useEffect(() => {
    if (!preview || !targetPath || !ext) return;
    let cancelled = false;
    const made: string[] = [];
    const show = (side: Side, url: string) =>
      setSources((now) => ({ ...(now.key === key ? now : { key }), [side]: url }));
    const load = async (side: Side, path: string, type: string) => {
      const standIn = await generateComparePreview(path).catch(() => null);
      if (cancelled) return;
      if (standIn) return show(side, assetUrl(standIn));
      show(side, assetUrl(path));
      try {
        const url = URL.createObjectURL(new Blob([new Uint8Array(await shell.readFile(path))], { type }));
        if (cancelled) return URL.revokeObjectURL(url);
        made.push(url);
        show(side, url);
      } catch {
        // The image keeps its asset address.
      }
    };
    void load("before", preview, mimeTypeForExt(ext));
    void load("after", targetPath, mimeTypeForExt(fileExtension(targetPath)));
    return () => {
      cancelled = true;
      made.forEach((url) => URL.revokeObjectURL(url));
      setSources({ key: "" });
    };
  }, [key, preview, targetPath, ext]);
  if (!file) return {};
  // Without an output there is nothing to decide: the source shows as it is.
  if (!targetPath) return { before: assetUrl(file.preview) };
  // Addresses of another row (or of a closed dialog) are never shown.
  return sources.key === key ? sources : {};
}

/** A still PNG of an image at its natural size, or null when it cannot be read back. */
function captureFrame(img: HTMLImageElement | null): string | null {
  if (!img || !img.naturalWidth || !img.naturalHeight) return null;
  try {
    const canvas = document.createElement("canvas");
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const context = canvas.getContext("2d");
    if (!context) return null;
    context.drawImage(img, 0, 0);
    return canvas.toDataURL("image/png");
  } catch {
    return null;
  }
}

function IconButton({ title, icon, onClick, testId }: { title: string; icon: React.ReactNode; onClick(): void; testId?: string }) {
  return (
    <Tooltip title={title}>
      <button type="button" className="compare-icon-btn" aria-label={title} data-testid={testId} onClick={onClick}>
        {icon}
      </button>
    </Tooltip>
  );
}

export function CompareModal({ file, onClose }: { file: FileRow | null; onClose(): void }) {
  const { t } = useTranslation();
  return (
    <Modal
      // The title names the dialog for screen readers; the toolbar stands in for its header.
      title={t("home.compare")}
      open={!!file}
      onCancel={onClose}
      footer={null}
      closable={false}
      centered
      width="min(92vw, 1280px)"
      className="compare-modal"
      wrapClassName="app-dialog-wrap"
      destroyOnHidden
      styles={{ header: { display: "none" }, body: { padding: 0, height: "min(76vh, 860px)", display: "flex", flexDirection: "column" } }}
    >
      {file && <CompareBody file={file} onClose={onClose} />}
    </Modal>
  );
}

function CompareBody({ file, onClose }: { file: FileRow; onClose(): void }) {
  const { t } = useTranslation();
  const [mode, setMode] = useState<CompareMode>("split");
  const [view, setView] = useState<ViewState>(FIT);
  const [loads, setLoads] = useState(0);
  const [beforeSize, setBeforeSize] = useState<Size>(null);
  const [afterSize, setAfterSize] = useState<Size>(null);
  const [frozen, setFrozen] = useState<Copies>(null);
  // The addresses that failed to load: an image whose current address is among them says so.
  const [failedUrls, setFailedUrls] = useState<ReadonlySet<string>>(() => new Set());
  const stage = useRef<HTMLDivElement>(null);
  const dividerRef = useRef(50);
  const sources = useImageSources(file);

  const pannable = isPannable(mode, view);
  const slider = useReactCompareSlider({
    defaultPosition: 50,
    disabled: pannable,
    onPositionChange: (position) => void (dividerRef.current = position),
  });
  const setDivider = useCallback(
    (position: number) => {
      dividerRef.current = position;
      slider.setPosition(position);
    },
    [slider],
  );

  const outExt = file.targetPath ? fileExtension(file.targetPath).toUpperCase() : "";
  const animated = file.ext === "GIF" || file.ext === "WEBP";
  const beforeUrl = frozen?.before ?? sources.before ?? "";
  const afterUrl = frozen?.after ?? sources.after ?? "";
  const saving = ratioText(file);

  const boxOf = useCallback((): { width: number; height: number } => {
    const el = stage.current;
    if (!el) return { width: 0, height: 0 };
    const width = mode === "side" ? el.clientWidth / 2 : el.clientWidth;
    return { width, height: el.clientHeight };
  }, [mode]);

  const doActual = useCallback(() => setView(actualSize(beforeSize, boxOf())), [beforeSize, boxOf]);
  const resetView = useCallback(() => {
    setView(FIT);
    setDivider(50);
  }, [setDivider]);

  // Keys on the whole window while the dialog is open; the slider's own keys stay its own.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const target = event.target as HTMLElement | null;
      if (target?.closest?.("[data-rcs='handle-root'], .compare-handle-root")) return;
      const action = compareKeyAction(event, mode, dividerRef.current);
      if (!action) return;
      if (action.kind === "divider") {
        event.preventDefault();
        setDivider(action.position);
      } else if (action.kind === "reset") resetView();
      else if (action.kind === "actual") doActual();
      else setView(FIT);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [mode, setDivider, resetView, doActual]);

  // Wheel zoom about the pointer; non-passive so the page never scrolls.
  useEffect(() => {
    const el = stage.current;
    if (!el) return;
    const onWheel = (event: WheelEvent) => {
      event.preventDefault();
      const rect = el.getBoundingClientRect();
      const boxWidth = mode === "side" ? rect.width / 2 : rect.width;
      const localX = mode === "side" ? (event.clientX - rect.left) % boxWidth : event.clientX - rect.left;
      const cx = localX - boxWidth / 2;
      const cy = event.clientY - rect.top - rect.height / 2;
      setView((v) => wheelZoom(v, event.deltaY, event.ctrlKey, cx, cy));
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, [mode]);

  const startPan = (event: ReactPointerEvent) => {
    if (!pannable || event.button !== 0) return;
    if ((event.target as HTMLElement).closest(".compare-freeze")) return;
    event.preventDefault();
    event.stopPropagation();
    const start = { x: event.clientX, y: event.clientY, vx: view.x, vy: view.y };
    const move = (e: PointerEvent) => setView((v) => ({ ...v, x: start.vx + e.clientX - start.x, y: start.vy + e.clientY - start.y }));
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  const toggleFreeze = () => {
    if (frozen) return setFrozen(null);
    const root = stage.current;
    const before = captureFrame(root?.querySelector('img[data-compare="before"]') ?? null);
    const after = captureFrame(root?.querySelector('img[data-compare="after"]') ?? null);
    if (before && after) setFrozen({ before, after });
  };

  const onLoad = (which: Side) => (event: React.SyntheticEvent<HTMLImageElement>) => {
    const img = event.currentTarget;
    const size = { width: img.naturalWidth, height: img.naturalHeight };
    if (which === "before") setBeforeSize(size);
    else setAfterSize(size);
    setLoads((n) => n + 1);
  };

  const onError = (event: React.SyntheticEvent<HTMLImageElement>) => {
    const url = event.currentTarget.getAttribute("src");
    if (url) setFailedUrls((urls) => (urls.has(url) ? urls : new Set(urls).add(url)));
  };
  const failed = (["before", "after"] as const).filter((which) => {
    const url = which === "before" ? beforeUrl : afterUrl;
    return url !== "" && failedUrls.has(url);
  });

  const visible = loads >= 2;
  const transform = `translate(${view.x}px, ${view.y}px) scale(${view.scale})`;
  const image = (which: Side, extra?: React.CSSProperties) => (
    <img
      data-compare={which}
      src={(which === "before" ? beforeUrl : afterUrl) || undefined}
      alt={t(which === "before" ? "home.compareBefore" : "home.compareAfter")}
      crossOrigin="anonymous"
      draggable={false}
      onLoad={onLoad(which)}
      onError={onError}
      className={`compare-img${visible ? " is-visible" : ""}`}
      style={extra}
    />
  );
  const freeze = animated && (
    <Tooltip title={t(frozen ? "home.comparePlay" : "home.comparePause")}>
      <button
        type="button"
        className="compare-freeze"
        aria-label={t(frozen ? "home.comparePlay" : "home.comparePause")}
        onPointerDown={(e) => e.stopPropagation()}
        onClick={toggleFreeze}
      >
        {frozen ? <Play size={16} /> : <Pause size={16} />}
      </button>
    </Tooltip>
  );

  return (
    <div className="compare-root" data-testid="compare-view">
      <div className="compare-toolbar">
        <div className="compare-toolbar-left">
          <span className="compare-name" title={file.name}>
            {file.name}
          </span>
          {outExt && <span className="compare-formats">{`${file.ext} → ${outExt}`}</span>}
        </div>
        <div className="compare-toolbar-center">
          <Segmented
            size="small"
            value={mode}
            onChange={(value) => setMode(value as CompareMode)}
            options={[
              { value: "split", icon: <Tooltip title={t("home.compareSplit")}><SquareSplitHorizontal size={15} aria-label={t("home.compareSplit")} /></Tooltip> },
              { value: "side", icon: <Tooltip title={t("home.compareSideBySide")}><Columns2 size={15} aria-label={t("home.compareSideBySide")} /></Tooltip> },
              { value: "diff", icon: <Tooltip title={t("home.compareDiff")}><Diff size={15} aria-label={t("home.compareDiff")} /></Tooltip> },
            ]}
          />
          <span className="compare-divider" />
          <IconButton title={t("home.compareZoomOut")} icon={<ZoomOut size={15} />} onClick={() => setView(zoomOut)} testId="compare-zoom-out" />
          <span className="compare-zoom" data-testid="compare-zoom">
            {zoomLabel(view)}
          </span>
          <IconButton title={t("home.compareZoomIn")} icon={<ZoomIn size={15} />} onClick={() => setView(zoomIn)} testId="compare-zoom-in" />
          <IconButton title={t("home.compareActualSize")} icon={<ScanLine size={15} />} onClick={doActual} />
          <IconButton title={t("home.compareFit")} icon={<Expand size={15} />} onClick={() => setView(FIT)} />
          <IconButton title={t("home.compareReset")} icon={<RotateCcw size={15} />} onClick={resetView} />
        </div>
        <div className="compare-toolbar-right">
          <Tooltip title={`${sizeText(beforeSize)} → ${sizeText(afterSize)}`}>
            <span className="compare-bytes">{`${formatBytes(file.size ?? 0)} → ${formatBytes(file.compressed ?? 0)}`}</span>
          </Tooltip>
          {saving && <span className="compare-saving">{saving}</span>}
          <span className="compare-divider" />
          <IconButton title={t("home.compareClose")} icon={<X size={16} />} onClick={onClose} testId="compare-close" />
        </div>
      </div>
      <div
        ref={stage}
        className={`compare-stage${pannable ? " is-pannable" : ""}`}
        onPointerDownCapture={startPan}
        onDragStart={(e) => e.preventDefault()}
      >
        {mode === "split" && (
          <div className="compare-layer" style={{ transform }}>
            <Slider.Provider {...slider}>
              <Slider.Root className="compare-slider">
                <Slider.Item item="itemOne">{image("before")}</Slider.Item>
                <Slider.Item item="itemTwo">{image("after")}</Slider.Item>
                <Slider.HandleRoot className="compare-handle-root" aria-label={t("home.compareDivider")}>
                  <Slider.Handle />
                  {freeze && <div className="compare-freeze-in-handle">{freeze}</div>}
                </Slider.HandleRoot>
              </Slider.Root>
            </Slider.Provider>
          </div>
        )}
        {mode === "side" && (
          <div className="compare-side">
            {(["before", "after"] as const).map((which) => (
              <div className="compare-panel" key={which}>
                <div className="compare-layer" style={{ transform }}>
                  {image(which)}
                </div>
                <span className="compare-label">
                  {`${t(which === "before" ? "home.compareBefore" : "home.compareAfter")}:${formatBytes(
                    (which === "before" ? file.size : file.compressed) ?? 0,
                  )}`}
                </span>
              </div>
            ))}
          </div>
        )}
        {mode === "diff" && (
          <div className="compare-layer" style={{ transform }}>
            {image("before")}
            {image("after", { mixBlendMode: "difference" })}
          </div>
        )}
        {mode !== "split" && freeze && <div className="compare-freeze-float">{freeze}</div>}
        {failed.length > 0 && (
          <div className="compare-load-failed" role="alert" data-testid="compare-load-failed">
            {failed.map((which) => (
              <p key={which} data-compare-failed={which}>
                {`${t(which === "before" ? "home.compareBefore" : "home.compareAfter")}: ${t("home.compareLoadFailed")}`}
              </p>
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
