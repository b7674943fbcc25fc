#include "infra/config/locale.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/scoped_env.hpp"

namespace glimmerfold::infra::config {
namespace {

using glimmerfold::testing::ScopedEnv;

// The system's tags and what each must give, written out here rather than taken from the table
// the function reads, so that a wrong row in that table fails.
TEST(NormalizeLocale, MapsEveryTagToOneOfTheLanguages) {
  struct Case {
    std::string tag;
    std::string expected;
  };
  const Case cases[] = {
      // Chinese by its exact spellings only.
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
      // Other Chinese forms are not guessed at.
      {"zh-SG", "en"},
      {"zh-MO", "en"},
      {"zh-Hant-MO", "en"},
      {"zh_Hans", "en"},
      {"zh-cn", "en"},
      {"zh-CN ", "en"},
      {"zh-Hans-SG", "en"},
      {"zh-TW.UTF-8", "en"},
      // The other languages by their first two letters, whatever region or text follows.
      {"en", "en"},
      {"en-US", "en"},
      {"en-GB", "en"},
      {"en-AU", "en"},
      {"fr", "fr"},
      {"fr-FR", "fr"},
      {"fr-CA", "fr"},
      {"fr-BE", "fr"},
      {"fr-CH", "fr"},
      {"fr_FR", "fr"},
      {"french", "fr"},
      {"de", "de"},
      {"de-DE", "de"},
      {"de-AT", "de"},
      {"de-CH", "de"},
      {"de_LU", "de"},
      {"ja", "ja"},
      {"ja-JP", "ja"},
      {"ja_JP", "ja"},
      {"ko", "ko"},
      {"ko-KR", "ko"},
      {"ko_KR", "ko"},
      {"kok", "ko"},
      {"ru", "ru"},
      {"ru-RU", "ru"},
      {"ru-UA", "ru"},
      {"ru-BY", "ru"},
      {"ru_KZ", "ru"},
      // Everything else: other languages, another case, a leading space, too short.
      {"FR", "en"},
      {"De-AT", "en"},
      {"En-US", "en"},
      {"pt-BR", "en"},
      {"es-ES", "en"},
      {"it", "en"},
      {"uk-UA", "en"},
      {"", "en"},
      {"f", "en"},
      {"z", "en"},
      {" fr", "en"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_locale(c.tag), c.expected) << "tag \"" << c.tag << "\"";
  }
}

TEST(DetectSystemLanguage, TakesTheFirstSessionLocaleName) {
  using Env = std::optional<std::string>;
  struct Case {
    Env language, lc_all, lc_messages, lang;
    std::string expected;
  };
  const Env unset;
  const Case cases[] = {
      {unset, unset, unset, unset, "en"},
      {unset, unset, unset, "zh_TW.UTF-8", "zh-TW"},
      {unset, unset, unset, "de_DE.UTF-8@euro", "de"},
      {unset, unset, unset, "C", "en"},
      {unset, unset, unset, "C.UTF-8", "en"},
      {unset, unset, unset, "POSIX", "en"},
      {unset, unset, "ja_JP.UTF-8", "fr_FR.UTF-8", "ja"},
      {unset, "ko_KR.UTF-8", "ja_JP.UTF-8", "fr_FR.UTF-8", "ko"},
      {"zh_HK:fr", "ru_RU.UTF-8", unset, unset, "zh-HK"},
      // Only the first name counts, even where a later one would match better.
      {"pt_BR:fr", unset, unset, "fr_FR.UTF-8", "en"},
      {":ru", unset, unset, "fr_FR.UTF-8", "ru"},
      // Empty values are passed over like unset ones.
      {"", "", "", "de_AT.UTF-8", "de"},
  };
  for (const auto& c : cases) {
    ScopedEnv env;
    env.set("LANGUAGE", c.language)
        .set("LC_ALL", c.lc_all)
        .set("LC_MESSAGES", c.lc_messages)
        .set("LANG", c.lang);
    EXPECT_EQ(detect_system_language(), c.expected)
        << "LANGUAGE=" << c.language.value_or("(unset)") << " LANG=" << c.lang.value_or("(unset)");
  }
}

TEST(DefaultOutputDir, FollowsHome) {
  struct Case {
    std::optional<std::string> home;
    std::string expected;
  };
  const Case cases[] = {
      {"/home/demo", "/home/demo/Glimmerfold"},
      {"/home/demo/", "/home/demo/Glimmerfold"},
      {"", "Glimmerfold"},
      {std::nullopt, "./"},
  };
  for (const auto& c : cases) {
    ScopedEnv env;
    env.set("HOME", c.home);
    EXPECT_EQ(default_output_dir().native(), c.expected) << c.home.value_or("(unset)");
  }
}

}  // namespace
}  // namespace glimmerfold::infra::config
