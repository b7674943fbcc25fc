/*
 * Pins how the settings record is written, filled and described. A fresh record and one filled
 * from missing keys are built from the field tables and compared with a fixture file, with each
 * other or with fixed values. Built-in plans are cleared before text is compared, since they have
 * tests of their own. The environment is fixed first, because defaults are derived from it.
 */
#include "infra/config/app_config.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "infra/config/builtin_plans.hpp"
#include "infra/config/decoders.hpp"
#include "infra/config/fields.hpp"
#include "infra/config/format_table.hpp"
#include "infra/json/record_writer.hpp"
#include "support/scoped_env.hpp"

namespace glimmerfold::infra::config {
namespace {

using glimmerfold::testing::ScopedEnv;

std::string fixture_path(const std::string& name) {
  return std::string(GLIMMERFOLD_FIXTURES_DIR) + "/" + name;
}

// Opened in binary mode so that the bytes are compared as stored. A file that cannot be opened
// reads as an empty text, which makes the comparison fail.
std::string read_fixture(const std::string& name) {
  std::ifstream in(fixture_path(name), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The settings file as a fresh record writes it, without its plans, pinned in a fixture: the
// layout users' files keep. With GLIMMERFOLD_WRITE_FIXTURES set (`make settings-fixtures`) the
// fixture is written from the tables instead.
constexpr char kFreshFixture[] = "settings/fresh_without_plans.json";
constexpr char kRegenerate[] =
    "the settings file's layout differs from tests/fixtures/settings/fresh_without_plans.json; "
    "when an encoder parameter or format was added on purpose, run `make settings-fixtures` and "
    "commit the fixture";

// Fixes the language and home folder before a record is built, so that the result does not depend
// on the machine running the tests.
class AppConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { env_.set("LANGUAGE", "de_DE").set("HOME", "/home/demo"); }
  ScopedEnv env_;
};

TEST_F(AppConfigTest, FreshRecordWritesTheSettingsFileLayout) {
  AppConfig config = build_default_config();
  EXPECT_EQ(config.plans, build_builtin_plans());
  config.plans.clear();  // the plans are checked group by group elsewhere
  const std::string text = infra::json::write_json_pretty(config);
  // Checked before the comparison: the skip leaves the test at once, so a run that rewrites the
  // fixture does not judge it.
  if (std::getenv("GLIMMERFOLD_WRITE_FIXTURES")) {
    std::ofstream(fixture_path(kFreshFixture), std::ios::binary) << text;
    GTEST_SKIP() << "wrote " << kFreshFixture;
  }
  EXPECT_EQ(text, read_fixture(kFreshFixture)) << kRegenerate;
}

// Builds the expected compact text from the indented fixture, so both forms share one pinned
// layout.
TEST_F(AppConfigTest, CompactFormHasNoWhiteSpaceAndTheSameMembers) {
  AppConfig config = build_default_config();
  config.language = "de";
  config.plans.clear();
  std::string expected = read_fixture(kFreshFixture);
  std::string stripped;
  bool in_string = false;
  for (char c : expected) {  // the fixture's texts hold no escaped quote or blank
    // A quote switches between inside and outside a string. Blanks and line breaks are dropped
    // only outside, so "a b": 1 becomes "a b":1 and the blank in the key stays.
    if (c == '"') in_string = !in_string;
    if (in_string || (c != ' ' && c != '\n')) stripped += c;
  }
  EXPECT_EQ(infra::json::write_json(config), stripped) << kRegenerate;
}

TEST_F(AppConfigTest, AbsentOptionalsAreWrittenAsNull) {
  AppConfig config;
  // Fills the record as if no key had been present, which leaves the encoder records empty, unlike
  // in a fresh record.
  infra::json::fill_missing_values(config);
  config.plans.clear();
  const std::string text = infra::json::write_json(config);
  std::vector<std::string> keys{"home_dir_filter"};
  // Keys are collected in table order, so the last one is also the member expected at the very end
  // of the text.
  for_each_output_format([&](const auto& row) { keys.emplace_back(settings_key_of(row.name)); });
  for (const auto& key : keys)
    EXPECT_NE(text.find("\"" + key + "\":null"), std::string::npos) << key;
  // The encoder records close the file.
  EXPECT_TRUE(text.ends_with("\"" + keys.back() + "\":null}")) << text;
  config.home_dir_filter = "/photos";
  EXPECT_NE(infra::json::write_json(config).find(R"("home_dir_filter":"/photos")"),
            std::string::npos);
}

// A fresh record is for a new user, a filled one for a settings file that lacks keys; such a file
// counts as onboarding completed.
TEST_F(AppConfigTest, FreshAndMissingValuesDifferOnlyForOnboardingAndEncoders) {
  AppConfig fresh = build_default_config();
  AppConfig missing;
  infra::json::fill_missing_values(missing);
  EXPECT_FALSE(fresh.onboarding_completed);
  EXPECT_TRUE(missing.onboarding_completed);
  for_each_output_format([&](const auto& row) {
    EXPECT_TRUE(fresh.*row.settings) << row.name;
    EXPECT_FALSE(missing.*row.settings) << row.name;
    // Evens out the known differences, so that the final comparison of the whole records fails on
    // any other field that differs.
    missing.*row.settings = fresh.*row.settings;
  });
  missing.onboarding_completed = fresh.onboarding_completed;
  EXPECT_EQ(missing, fresh);
}

// A member pointer selects the field, and the value is the one used when its key is absent.
TEST_F(AppConfigTest, MissingKeyFunctionsGiveTheTablesValues) {
  EXPECT_EQ(infra::json::missing_value_of(&AppConfig::target), "originType");
  EXPECT_EQ(infra::json::missing_value_of(&UiThemeConfig::theme), "dark");
  EXPECT_EQ(infra::json::missing_value_of(&AppConfig::pdf_preset), "ebook");
  EXPECT_EQ(infra::json::missing_value_of(&AppConfig::cutout_model), "birefnet_lite");
  // A settings record without its watermark reads the documented one, field by field.
  const auto read = infra::json::decode_record_from_value<AppConfig>(nlohmann::json::object());
  ASSERT_TRUE(read);
  const WatermarkConfig& wm = read->watermark;
  EXPECT_FALSE(wm.enable);
  EXPECT_EQ(wm.type, "image");
  EXPECT_EQ(wm.image_path, "");
  EXPECT_EQ(wm.gravity, 8);
  EXPECT_EQ(wm.margin, 20u);
  EXPECT_EQ(wm.scale, 20u);
  EXPECT_EQ(wm.opacity, 100u);
  // A default-constructed watermark must equal the decoded one, so the defaults in the struct and
  // those used by the reader have to be changed together.
  EXPECT_EQ(WatermarkConfig{}, wm);
}

// Changes a nested list, an optional record and an optional list in the copy; shared storage in
// one of them would show up in the original.
TEST_F(AppConfigTest, CopyIsIndependent) {
  const AppConfig original = build_default_config();
  AppConfig copy = original;
  EXPECT_EQ(copy, original);
  copy.plans[0].groups[0].filters[0].args = "0";
  copy.jpg_option->q = 1;
  copy.mcp.allowed_tools = std::vector<std::string>{"ping"};
  EXPECT_EQ(original.plans[0].groups[0].filters[0].args, "1");
  EXPECT_EQ(original.jpg_option->q, 75);
  EXPECT_FALSE(original.mcp.allowed_tools);
}

// These texts end up in error messages after "expected", so a change here changes what refused
// calls report. An optional is described by the type it holds.
TEST(FieldTables, DescribeKindsForTheReaders) {
  EXPECT_EQ(infra::json::expected_text<bool>(), "a boolean");
  EXPECT_EQ(infra::json::expected_text<std::string>(), "a string");
  EXPECT_EQ(infra::json::expected_text<std::uint8_t>(), "u8");
  EXPECT_EQ(infra::json::expected_text<std::uint16_t>(), "u16");
  EXPECT_EQ(infra::json::expected_text<std::uint32_t>(), "u32");
  EXPECT_EQ(infra::json::expected_text<std::int32_t>(), "i32");
  EXPECT_EQ(infra::json::expected_text<std::uint64_t>(), "u64");
  EXPECT_EQ(infra::json::expected_text<double>(), "f64");
  EXPECT_EQ(infra::json::expected_text<std::vector<Plan>>(), "a sequence");
  EXPECT_EQ(infra::json::expected_text<std::optional<JpgOption>>(), "struct JpgOption");
  EXPECT_EQ(infra::json::expected_text<AppConfig>(), "struct AppConfig");
  // In the settings record only home_dir_filter and each output format's encoder record take
  // null.
  std::set<std::string> nullable;
  // Collects the keys of fields that accept null from the table itself, so a field that becomes
  // nullable by mistake is noticed as well.
  infra::json::for_each_field<AppConfig>([&](const auto& f) {
    if (f.kNullable) nullable.emplace(f.key);
  });
  std::set<std::string> expected{"home_dir_filter"};
  for_each_output_format([&](const auto& row) { expected.emplace(settings_key_of(row.name)); });
  EXPECT_EQ(nullable, expected);
}

}  // namespace
}  // namespace glimmerfold::infra::config
