// The empty home screen: one large area that opens the file dialog, with the two import buttons.
import { Button } from "antd";
import { Folder, ImagePlus, Layers, ShieldCheck, SlidersHorizontal } from "lucide-react";
import { useTranslation } from "react-i18next";

import { INPUT_TYPES } from "../../lib/formatTable.generated";

/** The formats taken in, from the back end's format table: one badge a type (".jpeg" is JPG). */
export const INPUT_BADGES: readonly string[] = INPUT_TYPES.filter(
  (type, at) => INPUT_TYPES.findIndex((first) => first.mime === type.mime) === at,
).map((type) => type.extension.toUpperCase());

export function HomeEmpty({ onPickFiles, onPickFolder }: { onPickFiles(): void; onPickFolder(): void }) {
  const { t } = useTranslation();
  // The area's own button lies under the content and fills it, so that a click anywhere on the
  // area opens the file dialog while the two import buttons stay beside it rather than inside it.
  return (
    <div className="home-empty" data-testid="home-empty">
      <button type="button" className="home-empty-area" data-testid="home-empty-area" aria-label={t("home.dragTip")} onClick={onPickFiles} />
      <div className="home-empty-inner">
        <div className="home-empty-art" aria-hidden>
          <ImagePlus size={40} strokeWidth={1.5} />
        </div>
        <div className="home-empty-actions">
          <Button type="primary" size="large" icon={<ImagePlus size={18} />} data-testid="btn-select-images" onClick={onPickFiles}>
            {t("home.selectImages")}
          </Button>
          <Button size="large" icon={<Folder size={18} />} data-testid="btn-select-dir" onClick={onPickFolder}>
            {t("home.multipleDirectories")}
          </Button>
        </div>
        <div className="home-empty-hint">{t("home.dropHint")}</div>
        <div className="home-empty-badges">
          {INPUT_BADGES.map((badge) => (
            <span key={badge} className="home-empty-badge">
              {badge}
            </span>
          ))}
        </div>
        <div className="home-empty-features">
          <span>
            <ShieldCheck size={16} aria-hidden /> {t("home.featureLocal")}
          </span>
          <span>
            <Layers size={16} aria-hidden /> {t("home.featureBatch")}
          </span>
          <span>
            <SlidersHorizontal size={16} aria-hidden /> {t("home.featureQuality")}
          </span>
        </div>
      </div>
    </div>
  );
}
