#include "infra/config/locale.hpp"

#include <array>
#include <cstdlib>
#include <utility>

#include "app_identity.hpp"

namespace glimmerfold::infra::config {
namespace {

struct ChineseTag {
  std::string_view tag;
  std::string_view language;
};

constexpr std::array<ChineseTag, 12> kChineseTags{{
    {"zh", "zh-CN"},
    {"zh-CN", "zh-CN"},
    {"zh_CN", "zh-CN"},
    {"zh-Hans", "zh-CN"},
    {"zh-Hans-CN", "zh-CN"},
    {"zh-TW", "zh-TW"},
    {"zh_TW", "zh-TW"},
    {"zh-Hant", "zh-TW"},
    {"zh-Hant-TW", "zh-TW"},
    {"zh-HK", "zh-HK"},
    {"zh_HK", "zh-HK"},
    {"zh-Hant-HK", "zh-HK"},
}};

constexpr std::array<std::string_view, 6> kTwoLetterLanguages{"en", "fr", "de", "ja", "ko", "ru"};

// The value of an environment variable, or empty when unset.
std::string_view env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string_view(value) : std::string_view();
}

// The first locale name of the session, as gettext looks for it.
std::string_view session_locale_name() {
  std::string_view language = env_or_empty("LANGUAGE");
  while (!language.empty()) {
    const auto colon = language.find(':');
    const std::string_view entry = language.substr(0, colon);
    if (!entry.empty()) return entry;
    if (colon == std::string_view::npos) break;
    language.remove_prefix(colon + 1);
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const std::string_view value = env_or_empty(name);
    if (!value.empty()) return value;
  }
  return {};
}

}  // namespace

std::string normalize_locale(std::string_view tag) {
  for (const auto& entry : kChineseTags) {
    if (tag == entry.tag) return std::string(entry.language);
  }
  if (tag.size() >= 2) {
    for (const auto language : kTwoLetterLanguages) {
      if (tag.substr(0, 2) == language) return std::string(language);
    }
  }
  return "en";
}

std::string detect_system_language() {
  std::string_view name = session_locale_name();
  // "zh_TW.UTF-8@latin" names the language zh_TW: codeset and modifier say nothing about it.
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return "en";
  return normalize_locale(name);
}

std::filesystem::path default_output_dir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return "./";
  return std::filesystem::path(home) / kProductName;
}

}  // namespace glimmerfold::infra::config
