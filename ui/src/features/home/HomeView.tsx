// Placeholder until this screen is built; the shell mounts it in the home view.
import { useTranslation } from "react-i18next";

export function HomeView() {
  const { t } = useTranslation();
  return (
    <section className="view-placeholder" data-testid="view-home">
      <h1 className="view-placeholder-title">{t("nav.home")}</h1>
    </section>
  );
}
