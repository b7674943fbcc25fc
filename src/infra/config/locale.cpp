#include "infra/config/locale.hpp"

#include <array>
#include <cstdlib>
#include <utility>

#include "app_identity.hpp"
#include "infra/config/languages.hpp"

namespace glimmerfold::infra::config {
namespace {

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
  for (const auto& entry : kLanguageAliases) {
    if (tag == entry.alias) return std::string(entry.tag);
  }
  if (is_language_tag(tag)) return std::string(tag);
  for (const auto language : kLanguageTags) {
    if (takes_its_regions(language) && tag.starts_with(language)) return std::string(language);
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
