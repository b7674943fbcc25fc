#include "app/tray.hpp"

#include <fmt/format.h>

#include <array>

#include "app/app_icon.hpp"
#include "app_identity.hpp"
#include "infra/config/locale.hpp"
#include "log.hpp"

namespace glimmerfold::tray {
namespace {

// Columns of the label table.
enum Column { kEn, kZhCn, kZhTw, kJa, kKo, kDe, kFr, kRu, kColumns };

struct Label {
  std::string_view key;
  std::array<std::string_view, kColumns> text;
};

constexpr std::array<Label, 9> kLabels = {{
    {"open", {"Open", "打开", "打開", "開く", "열기", "Öffnen", "Ouvrir", "Открыть"}},
    {"settings",
     {"Settings…", "设置…", "設定…", "設定…", "설정…", "Einstellungen…", "Réglages…",
      "Настройки…"}},
    {"check_updates",
     {"Check for Updates", "检查更新", "檢查更新", "アップデートを確認", "업데이트 확인",
      "Nach Updates suchen", "Vérifier les mises à jour", "Проверить обновления"}},
    {"export_logs",
     {"Export Logs", "导出日志", "匯出日誌", "ログを書き出す", "로그 내보내기",
      "Protokolle exportieren", "Exporter les journaux", "Экспорт журналов"}},
    {"official_website",
     {"Official Website", "官方网站", "官方網站", "公式サイト", "공식 웹사이트",
      "Offizielle Website", "Site officiel", "Официальный сайт"}},
    {"feedback",
     {"Feedback", "意见反馈", "意見回饋", "フィードバック", "피드백", "Feedback", "Commentaires",
      "Обратная связь"}},
    {"restart",
     {"Restart Glimmerfold", "重启Glimmerfold", "重新啟動Glimmerfold", "Glimmerfoldを再起動",
      "Glimmerfold 다시 시작", "Glimmerfold neu starten", "Redémarrer Glimmerfold",
      "Перезапустить Glimmerfold"}},
    {"quit",
     {"Quit Glimmerfold", "退出Glimmerfold", "結束Glimmerfold", "Glimmerfoldを終了",
      "Glimmerfold 종료", "Glimmerfold beenden", "Quitter Glimmerfold", "Выйти из Glimmerfold"}},
    {"app_name",
     {"Glimmerfold", "Glimmerfold", "Glimmerfold", "Glimmerfold", "Glimmerfold", "Glimmerfold",
      "Glimmerfold", "Glimmerfold"}},
}};

Column column_for(std::string_view language) {
  const std::string code = infra::config::normalize_locale(language);
  if (code == "zh-CN") return kZhCn;
  if (code == "zh-TW" || code == "zh-HK") return kZhTw;
  if (code == "ja") return kJa;
  if (code == "ko") return kKo;
  if (code == "de") return kDe;
  if (code == "fr") return kFr;
  if (code == "ru") return kRu;
  return kEn;
}

}  // namespace

std::string tray_label(std::string_view language, std::string_view key) {
  for (const auto& label : kLabels)
    if (label.key == key) return std::string(label.text[column_for(language)]);
  return std::string(key);
}

platform::TrayMenu build_tray_menu(std::string_view language) {
  auto entry = [&](std::string_view id, std::string_view key) {
    return platform::MenuEntry{std::string(id), tray_label(language, key), true};
  };
  const platform::MenuEntry separator{};
  return {
      entry(kOpenMain, "open"),
      entry(kPreferences, "settings"),
      separator,
      entry(kCheckUpdates, "check_updates"),
      separator,
      entry(kExportLogs, "export_logs"),
      entry(kOfficialWebsite, "official_website"),
      entry(kFeedback, "feedback"),
      separator,
      platform::MenuEntry{std::string(kVersion), fmt::format("{} v{}", kProductName, kAppVersion),
                          false},
      entry(kRestart, "restart"),
      entry(kQuit, "quit"),
  };
}

std::expected<void, std::string> show_main_window(TrayHost& host) {
  if (!host.has_main_window()) {
    if (auto created = host.create_main_window(); !created)
      return std::unexpected(fmt::format("create window failed: {}", created.error()));
    return {};
  }
  if (auto shown = host.show_main_window(); !shown)
    return std::unexpected(fmt::format("show window failed: {}", shown.error()));
  if (auto focused = host.focus_main_window(); !focused)
    return std::unexpected(fmt::format("focus window failed: {}", focused.error()));
  return {};
}

namespace {

void open_feedback(TrayHost& host) {
  std::optional<FeedbackLocale> locale;
  bool dark = false;
  if (auto settings = host.settings()) {
    const std::string code = infra::config::normalize_locale(settings->language);
    locale = code.size() >= 2 && code.starts_with("zh") ? FeedbackLocale::chinese
                                                        : FeedbackLocale::other;
    dark = settings->theme == "dark";
  }
  if (auto opened = host.open_feedback_window(locale, dark); !opened)
    log::get("glimmerfold_lib::tray")->warn("open feedback window failed: {}", opened.error());
}

}  // namespace

void handle_tray_menu_event(TrayHost& host, std::string_view id) {
  if (id == kOpenMain) {
    (void)show_main_window(host);
  } else if (id == kPreferences) {
    (void)show_main_window(host);
    host.emit("tray:navigate", "/settings");
  } else if (id == kCheckUpdates) {
    host.emit("tray:check-updates", nullptr);
  } else if (id == kExportLogs) {
    host.emit("tray:export-logs", nullptr);
  } else if (id == kOfficialWebsite) {
    host.open_url(kOfficialWebsiteUrl);
  } else if (id == kFeedback) {
    open_feedback(host);
  } else if (id == kRestart) {
    host.restart();
  } else if (id == kQuit) {
    host.quit(0);
  }
}

void handle_tray_icon_click(TrayHost& host) {
  (void)show_main_window(host);
}

std::expected<std::shared_ptr<platform::TrayIcon>, std::string> setup_tray(
    const TrayIconFactory& factory, std::string_view language, int scale_factor) {
  const std::string code = infra::config::normalize_locale(language);
  return factory(platform::TrayIconSpec{build_tray_menu(code), tray_label(code, "app_name"),
                                        app_icon::load_small_icon(scale_factor),
                                        std::string(kOpenMain)});
}

std::expected<void, std::string> rebuild_tray_menu(TrayHost& host) {
  const auto settings = host.settings();
  const std::string language =
      settings ? infra::config::normalize_locale(settings->language) : std::string("en");
  const platform::TrayMenu menu = build_tray_menu(language);
  if (!host.state_registered()) return std::unexpected(std::string("app state not ready"));
  auto icon = host.stored_tray_icon();
  if (!icon) return std::unexpected(fmt::format("tray handle lock poisoned: {}", icon.error()));
  if (*icon == nullptr) return std::unexpected(std::string("tray icon not initialized"));
  if (auto set = (*icon)->set_menu(menu); !set)
    return std::unexpected(fmt::format("failed to update tray menu: {}", set.error()));
  if (auto set = (*icon)->set_tooltip(tray_label(language, "app_name")); !set)
    return std::unexpected(fmt::format("failed to update tray tooltip: {}", set.error()));
  return {};
}

bool hide_main_window_at_start(bool start_minimized, bool onboarding_completed,
                               bool tray_host_present) {
  return start_minimized && onboarding_completed && tray_host_present;
}

}  // namespace glimmerfold::tray
