/*
 * Turns a language tag into the tray's labels and menu, and carries out a chosen entry or an icon
 * click through TrayHost. The labels sit in a table checked at compile time, and both the menu and
 * the tooltip get theirs through tray_label. The ids that build_tray_menu puts on the entries are
 * the ones handle_tray_menu_event compares against, so the two must change together. setup_tray
 * makes the icon; rebuild_tray_menu later changes that same icon and therefore needs it to have
 * been stored in the host first.
 */
#include "app/tray.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "app/app_icon.hpp"
#include "app_identity.hpp"
#include "infra/config/languages.hpp"
#include "infra/config/locale.hpp"
#include "log.hpp"

namespace glimmerfold::tray {
namespace {

// The tray's texts in one language; a text left out fails to compile
// (-Wmissing-field-initializers).
struct TrayTexts {
  // The rows fill these members by position, and all have the same type, so two texts swapped in a
  // row still compile and show under each other's entry.
  std::string_view open, settings, check_updates, export_logs, official_website, feedback, restart,
      quit, app_name;
};

struct TrayRow {
  std::string_view language;
  TrayTexts texts;
};

// Shared by the zh-HK and zh-TW rows, so an edit here changes both.
constexpr TrayTexts kTraditionalChinese{
    "打開",
    "設定…",
    "檢查更新",
    "匯出日誌",
    "官方網站",
    "意見回饋",
    "重新啟動Glimmerfold",
    "結束Glimmerfold",
    "Glimmerfold",
};

// One row for each interface language, in the order of kLanguageTags.
constexpr std::array<TrayRow, infra::config::kLanguageTags.size()> kTrayRows{{
    {"en",
     {"Open", "Settings…", "Check for Updates", "Export Logs", "Official Website", "Feedback",
      "Restart Glimmerfold", "Quit Glimmerfold", "Glimmerfold"}},
    {"zh-CN",
     {"打开", "设置…", "检查更新", "导出日志", "官方网站", "意见反馈", "重启Glimmerfold",
      "退出Glimmerfold", "Glimmerfold"}},
    {"zh-HK", kTraditionalChinese},
    {"zh-TW", kTraditionalChinese},
    {"fr",
     {"Ouvrir", "Réglages…", "Vérifier les mises à jour", "Exporter les journaux", "Site officiel",
      "Commentaires", "Redémarrer Glimmerfold", "Quitter Glimmerfold", "Glimmerfold"}},
    {"de",
     {"Öffnen", "Einstellungen…", "Nach Updates suchen", "Protokolle exportieren",
      "Offizielle Website", "Feedback", "Glimmerfold neu starten", "Glimmerfold beenden",
      "Glimmerfold"}},
    {"ja",
     {"開く", "設定…", "アップデートを確認", "ログを書き出す", "公式サイト", "フィードバック",
      "Glimmerfoldを再起動", "Glimmerfoldを終了", "Glimmerfold"}},
    {"ko",
     {"열기", "설정…", "업데이트 확인", "로그 내보내기", "공식 웹사이트", "피드백",
      "Glimmerfold 다시 시작", "Glimmerfold 종료", "Glimmerfold"}},
    {"ru",
     {"Открыть", "Настройки…", "Проверить обновления", "Экспорт журналов", "Официальный сайт",
      "Обратная связь", "Перезапустить Glimmerfold", "Выйти из Glimmerfold", "Glimmerfold"}},
}};

// The menu's keys, each with its text.
constexpr std::array<std::pair<std::string_view, std::string_view TrayTexts::*>, 9> kKeys{{
    {"open", &TrayTexts::open},
    {"settings", &TrayTexts::settings},
    {"check_updates", &TrayTexts::check_updates},
    {"export_logs", &TrayTexts::export_logs},
    {"official_website", &TrayTexts::official_website},
    {"feedback", &TrayTexts::feedback},
    {"restart", &TrayTexts::restart},
    {"quit", &TrayTexts::quit},
    {"app_name", &TrayTexts::app_name},
}};

// A row missing, out of order or with an empty text would show an empty label.
constexpr bool rows_match_languages() {
  // The array's size comes from kLanguageTags, so a language added there without a row leaves a
  // last row of empty strings, which the first test below rejects.
  for (std::size_t i = 0; i < kTrayRows.size(); ++i) {
    if (kTrayRows[i].language != infra::config::kLanguageTags[i]) return false;
    // Emptiness is checked through kKeys, so a text added to TrayTexts is covered once it has a
    // key there too.
    for (const auto& key : kKeys)
      if ((kTrayRows[i].texts.*key.second).empty()) return false;
  }
  return true;
}
static_assert(rows_match_languages(),
              "every interface language needs its row of tray texts, in kLanguageTags' order");

// The reference points into the constant table and stays valid for the whole run. A code that has
// no row gets the first one, "en".
const TrayTexts& texts_for(std::string_view language) {
  const std::string code = infra::config::normalize_locale(language);
  for (const auto& row : kTrayRows)
    if (row.language == code) return row.texts;
  return kTrayRows.front().texts;
}

}  // namespace

// The key is looked up before the language, so an unknown key comes back without touching the
// rows. With a language normalised to "fr", "quit" gives "Quitter Glimmerfold" and "nope" gives
// "nope".
std::string tray_label(std::string_view language, std::string_view key) {
  for (const auto& [name, text] : kKeys)
    if (name == key) return std::string(texts_for(language).*text);
  return std::string(key);
}

platform::TrayMenu build_tray_menu(std::string_view language) {
  auto entry = [&](std::string_view id, std::string_view key) {
    return platform::MenuEntry{std::string(id), tray_label(language, key), true};
  };
  // A default-made entry stands for a separator; tray_menu recognises it by separator() and leaves
  // it out.
  const platform::MenuEntry separator{};
  // The order here is the order shown. The version row takes its text from the product name and
  // version instead of the label table, so it reads the same in every language, and its false flag
  // makes it a disabled entry that run_tray_entry_body refuses.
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
    // A newly built window is already visible and focused, so this path ends without the show and
    // focus steps below.
    if (auto created = host.create_main_window(); !created)
      return std::unexpected(fmt::format("create window failed: {}", created.error()));
    return {};
  }
  // Showing comes before focusing, and the first step that fails ends the call with its own prefix
  // on the error text.
  if (auto shown = host.show_main_window(); !shown)
    return std::unexpected(fmt::format("show window failed: {}", shown.error()));
  if (auto focused = host.focus_main_window(); !focused)
    return std::unexpected(fmt::format("focus window failed: {}", focused.error()));
  return {};
}

namespace {

void open_feedback(TrayHost& host) {
  // Without settings the locale stays empty and the theme light, and the feedback window is still
  // opened with those values.
  std::optional<FeedbackLocale> locale;
  bool dark = false;
  if (auto settings = host.settings()) {
    const std::string code = infra::config::normalize_locale(settings->language);
    // The Chinese tags zh-CN, zh-HK and zh-TW all become FeedbackLocale::chinese; "ja" or "en"
    // becomes other.
    locale = code.size() >= 2 && code.starts_with("zh") ? FeedbackLocale::chinese
                                                        : FeedbackLocale::other;
    dark = settings->theme == "dark";
  }
  if (auto opened = host.open_feedback_window(locale, dark); !opened)
    log::get("glimmerfold_lib::tray")->warn("open feedback window failed: {}", opened.error());
}

}  // namespace

// The version entry's id has no branch here, so it falls through and does nothing, like an unknown
// id.
void handle_tray_menu_event(TrayHost& host, std::string_view id) {
  if (id == kOpenMain) {
    (void)show_main_window(host);
  } else if (id == kPreferences) {
    (void)show_main_window(host);
    // Sent after the window is brought up, because the event goes to the windows that exist: sent
    // earlier, it would find no main window when one has to be created. It is sent even if
    // bringing the window up failed.
    host.emit(kNavigateEvent, "/settings");
  } else if (id == kCheckUpdates) {
    // The empty braces make the platform::Nothing payload. Unlike the settings entry, this one
    // does not bring the window up.
    host.emit(kCheckUpdatesEvent, {});
  } else if (id == kExportLogs) {
    host.emit(kExportLogsEvent, {});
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
  // Menu and tooltip text are built from the same code, so they agree in language. The factory's
  // result, error included, is passed on unchanged.
  return factory(platform::TrayIconSpec{build_tray_menu(code), tray_label(code, "app_name"),
                                        app_icon::load_small_icon(scale_factor),
                                        std::string(kOpenMain)});
}

std::expected<void, std::string> rebuild_tray_menu(TrayHost& host) {
  const auto settings = host.settings();
  // Missing settings mean English. The state check below then separates the two causes: an
  // unregistered state is an error, while a poisoned settings lock still lets the menu be rebuilt
  // in English.
  const std::string language =
      settings ? infra::config::normalize_locale(settings->language) : std::string("en");
  const platform::TrayMenu menu = build_tray_menu(language);
  if (!host.state_registered()) return std::unexpected(std::string("app state not ready"));
  // Three outcomes are kept apart: an error from the lock, a null pointer for an empty slot, and
  // an icon. The shared pointer held here keeps the icon alive through both updates.
  auto icon = host.stored_tray_icon();
  if (!icon) return std::unexpected(fmt::format("tray handle lock poisoned: {}", icon.error()));
  if (*icon == nullptr) return std::unexpected(std::string("tray icon not initialized"));
  if (auto set = (*icon)->set_menu(menu); !set)
    return std::unexpected(fmt::format("failed to update tray menu: {}", set.error()));
  // The menu has been replaced by now, so a failure here leaves the new menu beside the old
  // tooltip.
  if (auto set = (*icon)->set_tooltip(tray_label(language, "app_name")); !set)
    return std::unexpected(fmt::format("failed to update tray tooltip: {}", set.error()));
  return {};
}

bool hide_main_window_at_start(bool start_minimized, bool onboarding_completed,
                               bool tray_host_present) {
  // With start_minimized and onboarding_completed true but no tray host, the result is false and
  // the window is shown.
  return start_minimized && onboarding_completed && tray_host_present;
}

}  // namespace glimmerfold::tray
