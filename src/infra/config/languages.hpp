#pragma once
// The interface languages, in the order the language select lists them, and the further
// spellings of them that systems and older settings use. The tray's labels (app/tray.cpp) and the
// interface's catalogues (the contract module lists these) are held to this table.

#include <algorithm>
#include <array>
#include <string_view>

namespace glimmerfold::infra::config {

inline constexpr auto kLanguageTags = std::to_array<std::string_view>({
    "en",
    "zh-CN",
    "zh-HK",
    "zh-TW",
    "fr",
    "de",
    "ja",
    "ko",
    "ru",
});

struct LanguageAlias {
  std::string_view alias;
  std::string_view tag;
};

// Matched exactly. A two-letter tag takes, besides, every tag that begins with it.
inline constexpr std::array kLanguageAliases{
    LanguageAlias{"zh", "zh-CN"},
    LanguageAlias{"zh_CN", "zh-CN"},
    LanguageAlias{"zh-Hans", "zh-CN"},
    LanguageAlias{"zh-Hans-CN", "zh-CN"},
    LanguageAlias{"zh-HK", "zh-HK"},
    LanguageAlias{"zh_HK", "zh-HK"},
    LanguageAlias{"zh-Hant-HK", "zh-HK"},
    LanguageAlias{"zh-TW", "zh-TW"},
    LanguageAlias{"zh_TW", "zh-TW"},
    LanguageAlias{"zh-Hant", "zh-TW"},
    LanguageAlias{"zh-Hant-TW", "zh-TW"},
    LanguageAlias{"en", "en"},
    LanguageAlias{"en-US", "en"},
    LanguageAlias{"en-GB", "en"},
    LanguageAlias{"fr", "fr"},
    LanguageAlias{"fr-FR", "fr"},
    LanguageAlias{"de", "de"},
    LanguageAlias{"de-DE", "de"},
    LanguageAlias{"ja", "ja"},
    LanguageAlias{"ja-JP", "ja"},
    LanguageAlias{"ko", "ko"},
    LanguageAlias{"ko-KR", "ko"},
    LanguageAlias{"ru", "ru"},
    LanguageAlias{"ru-RU", "ru"},
};

// A language that also takes every tag beginning with it ("fr-CA", "de_AT"): the two-letter ones.
constexpr bool takes_its_regions(std::string_view language) {
  return language.size() == 2;
}

constexpr bool is_language_tag(std::string_view tag) {
  return std::ranges::find(kLanguageTags, tag) != kLanguageTags.end();
}

static_assert(std::ranges::all_of(kLanguageAliases,
                                  [](const LanguageAlias& a) { return is_language_tag(a.tag); }),
              "an alias names a language that is not in kLanguageTags");

}  // namespace glimmerfold::infra::config
