// Placeholder until this screen is built; the shell mounts it in the analytics view.
import { useTranslation } from "react-i18next";

export function StatsView() {
  const { t } = useTranslation();
  return (
    <section className="view-placeholder" data-testid="view-analytics">
      <h1 className="view-placeholder-title">{t("nav.analytics")}</h1>
    </section>
  );
}
