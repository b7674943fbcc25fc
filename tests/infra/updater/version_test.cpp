/*
 * Pins how version text is parsed and ordered: numbers compare by value, a pre-release sorts below
 * its release, and malformed text yields no value.
 */
#include "infra/updater/version.hpp"

#include <gtest/gtest.h>

namespace glimmerfold::infra::updater {
namespace {

TEST(Version, OrdersAsReleasesDo) {
  struct Case {
    const char* lower;
    const char* higher;
  };
  // Plain text comparison would get "2.0.9" < "2.0.10" and "beta.2" < "beta.11" wrong. A numeric
  // identifier sorts below a word, and a longer identifier list above its own prefix.
  const Case cases[] = {
      {"2.0.3", "2.0.4"},
      {"2.0.3", "2.1.0"},
      {"2.0.9", "2.0.10"},
      {"1.99.99", "2.0.0"},
      {"2.1.0-beta", "2.1.0"},
      {"2.1.0-alpha", "2.1.0-beta"},
      {"2.1.0-beta.2", "2.1.0-beta.11"},
      {"2.1.0-1", "2.1.0-alpha"},
      {"2.1.0-a", "2.1.0-a.1"},
  };
  for (const auto& c : cases) {
    auto lower = parse_version(c.lower), higher = parse_version(c.higher);
    // Stops before the dereferences below, which need both values present.
    ASSERT_TRUE(lower && higher) << c.lower << " " << c.higher;
    EXPECT_LT(*lower, *higher) << c.lower << " < " << c.higher;
    EXPECT_GT(*higher, *lower) << c.higher << " > " << c.lower;
  }
}

TEST(Version, EqualIgnoresPrefixAndBuild) {
  EXPECT_EQ(*parse_version("v2.0.3"), *parse_version("2.0.3"));
  EXPECT_EQ(*parse_version("2.0.3+build.7"), *parse_version("2.0.3"));
}

TEST(Version, RejectsWhatIsNoVersion) {
  for (const char* text : {"", "2", "2.0", "2.0.3.1", "02.0.3", "2.0.x", "2.0.3-", "2.0.3-beta..1",
                           "2.0.3+", "2.0.3-01", " 2.0.3", "99999999999999999999.0.0"})
    EXPECT_FALSE(parse_version(text)) << '"' << text << '"';
}

}  // namespace
}  // namespace glimmerfold::infra::updater
