// Placeholder until this screen is built; the shell mounts it in the settings view.
import { useTranslation } from "react-i18next";

export function SettingsView() {
  const { t } = useTranslation();
  return (
    <section className="view-placeholder" data-testid="view-settings">
      <h1 className="view-placeholder-title">{t("nav.settings")}</h1>
    </section>
  );
}
