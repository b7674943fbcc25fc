/*
 * Checks the reader that turns settings text into a typed record, covering what it refuses, what
 * it accepts and what it fills in. One table pairs bad texts with the exact message and position;
 * another pairs good texts with the fields that differ from a record whose keys are all missing.
 * Further tests cover the filled-in values, reading back what the writers write, the array form's
 * length limit and very deep nesting. Some filled-in values are computed from the environment, so
 * the fixture fixes the variables before each test, and expected records must be built inside the
 * test body.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "infra/config/builtin_plans.hpp"
#include "infra/config/fields.hpp"
#include "infra/json/record_writer.hpp"
#include "infra/json/text_record_reader.hpp"
#include "support/scoped_env.hpp"
#include "support/settings_layout.hpp"

namespace glimmerfold::infra::config {
namespace {

using glimmerfold::testing::ScopedEnv;

// Pins the environment that computed values depend on, so that results do not change with the
// language or home folder of the machine running the tests.
class SettingsTextReader : public ::testing::Test {
 protected:
  // Runs before each test body. The language value explains the "de" that a record without a
  // language key gets.
  void SetUp() override { env_.set("LANGUAGE", "de_DE").set("HOME", "/home/demo"); }
  ScopedEnv env_;
};

// A text that must fail, with the one error it must give. Reading stops at the first problem, so a
// row tests a single fault even when more text follows.
struct Refused {
  std::string text;
  std::string error;  // message and position
};

// Lines and columns count from 1. A wrong type is reported at the value's first character: in
// {"version":"3"} the key fills columns 2 to 10 and the colon 11, so the string is at 12. Text
// that ends too early is reported one past its last character, so a lone opening brace gives
// column 2. A trailing comma is reported at the bracket or brace after it.
TEST_F(SettingsTextReader, RefusesWithTheMessageAndPosition) {
  // A repeated key is refused at its opening quote before its value is looked at, so even a
  // malformed second value gives the duplicate message. Numbers fail in three ways: 4294967296 is
  // an integer too large for u32 and so an invalid value, 18446744073709551616 exceeds 64 bits, is
  // read as floating point and so has an invalid type, and 1e400 does not fit a double at all.
  std::vector<Refused> cases = {
      // The text as a whole.
      {"", "EOF while parsing a value at line 1 column 1"},
      {"  \n ", "EOF while parsing a value at line 2 column 2"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"\"x\"", "invalid type: string \"x\", expected struct AppConfig at line 1 column 1"},
      {"3", "invalid type: integer `3`, expected struct AppConfig at line 1 column 1"},
      {"true", "invalid type: boolean `true`, expected struct AppConfig at line 1 column 1"},
      {"null", "invalid type: null, expected struct AppConfig at line 1 column 1"},
      {"nul", "EOF while parsing a value at line 1 column 4"},
      {"nulL", "expected ident at line 1 column 4"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}{}", "trailing characters at line 1 column 3"},
      {"// note\n{}", "expected value at line 1 column 1"},
      // Object syntax.
      {"{", "EOF while parsing an object at line 1 column 2"},
      {"{\"vers", "EOF while parsing a string at line 1 column 7"},
      {"{\"version\"", "EOF while parsing an object at line 1 column 11"},
      {"{\"version\" 3}", "expected `:` at line 1 column 12"},
      {"{\"version\":3,", "EOF while parsing a value at line 1 column 14"},
      {"{\"version\":3,}", "trailing comma at line 1 column 14"},
      {"{\"version\":3 \"language\":\"de\"}", "expected `,` or `}` at line 1 column 14"},
      {"{3:1}", "key must be a string at line 1 column 2"},
      {"{\"version\":3,3}", "key must be a string at line 1 column 14"},
      // Duplicates, also after null, before the second value is read.
      {"{\"version\":3,\"version\":3}", "duplicate field `version` at line 1 column 14"},
      {"{\"home_dir_filter\":null,\"home_dir_filter\":\"a\"}",
       "duplicate field `home_dir_filter` at line 1 column 25"},
      {"{\"version\":3,\"version\":x}", "duplicate field `version` at line 1 column 14"},
      // Array form.
      {"[", "EOF while parsing a list at line 1 column 2"},
      {"[3", "EOF while parsing a list at line 1 column 3"},
      {"[3,", "EOF while parsing a value at line 1 column 4"},
      {"[3,]", "trailing comma at line 1 column 4"},
      {"[3 \"de\"]", "expected `,` or `]` at line 1 column 4"},
      {"[null]", "invalid type: null, expected i32 at line 1 column 2"},
      {"{\"ui_theme\":[\"dark\",\"x\"]}", "trailing characters at line 1 column 21"},
      {"{\"ui_theme\":[\"dark\",]}", "trailing comma at line 1 column 21"},
      {"{\"ui_theme\":[\"dark\"}", "trailing characters at line 1 column 20"},
      {"{\"ui_theme\":[\"dark\"", "EOF while parsing a list at line 1 column 20"},
      // Numbers: kinds and ranges.
      {"{\"version\":\"3\"}", "invalid type: string \"3\", expected i32 at line 1 column 12"},
      {"{\"version\":3.0}", "invalid type: floating point `3.0`, expected i32 at line 1 column 12"},
      {"{\"version\":3e0}", "invalid type: floating point `3.0`, expected i32 at line 1 column 12"},
      {"{\"version\":-0}", "invalid type: floating point `-0.0`, expected i32 at line 1 column 12"},
      {"{\"version\":2147483648}",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 12"},
      {"{\"svg_dpi\":1e2}",
       "invalid type: floating point `100.0`, expected u32 at line 1 column 12"},
      {"{\"svg_dpi\":-1}", "invalid value: integer `-1`, expected u32 at line 1 column 12"},
      {"{\"svg_dpi\":4294967296}",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 12"},
      {"{\"svg_dpi\":18446744073709551616}",
       "invalid type: floating point `18446744073709551616.0`, expected u32 at line 1 column 12"},
      {"{\"svg_dpi\":1e400}", "number out of range at line 1 column 12"},
      {"{\"version\":012}", "invalid number at line 1 column 13"},
      {"{\"version\":-}", "invalid number at line 1 column 13"},
      {"{\"version\":1.}", "invalid number at line 1 column 14"},
      {"{\"version\":1e}", "invalid number at line 1 column 14"},
      {"{\"version\":15", "EOF while parsing an object at line 1 column 14"},
      {"{\"version\":-", "EOF while parsing a value at line 1 column 13"},
      {"{\"version\":+1}", "expected value at line 1 column 12"},
      {"{\"version\":.5}", "expected value at line 1 column 12"},
      // Other kinds, no conversions, null only where optional.
      {"{\"autostart\":1}", "invalid type: integer `1`, expected a boolean at line 1 column 14"},
      {"{\"autostart\":\"true\"}",
       "invalid type: string \"true\", expected a boolean at line 1 column 14"},
      {"{\"autostart\":tru}", "expected ident at line 1 column 17"},
      {"{\"language\":null}", "invalid type: null, expected a string at line 1 column 13"},
      {"{\"language\":5}", "invalid type: integer `5`, expected a string at line 1 column 13"},
      {"{\"ui_theme\":null}",
       "invalid type: null, expected struct UiThemeConfig at line 1 column 13"},
      {"{\"mcp\":null}", "invalid type: null, expected struct McpConfig at line 1 column 8"},
      {"{\"sizes\":null}", "invalid type: null, expected a sequence at line 1 column 10"},
      {"{\"plans\":{}}", "invalid type: map, expected a sequence at line 1 column 10"},
      {"{\"watermark\":[[]]}", "invalid type: sequence, expected a boolean at line 1 column 15"},
      {"{\"jpg_option\":true}",
       "invalid type: boolean `true`, expected struct JpgOption at line 1 column 15"},
      {"{\"home_dir_filter\":5}",
       "invalid type: integer `5`, expected a string at line 1 column 20"},
      // Strings.
      {"{\"language\":\"\\q\"}", "invalid escape at line 1 column 15"},
      {"{\"language\":\"\\u12g4\"}", "invalid escape at line 1 column 18"},
      {"{\"language\":\"\\ud800\"}", "unexpected end of hex escape at line 1 column 21"},
      {"{\"language\":\"\\udc00\"}", "lone leading surrogate in hex escape at line 1 column 20"},
      {"{\"language\":\"\\ud800\\u0041\"}",
       "lone leading surrogate in hex escape at line 1 column 26"},
      {std::string("{\"language\":\"a\x01\"}"),
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 15"},
      {"{\"language\":\"\xff\"}", "invalid unicode code point at line 1 column 14"},
      {"{\"language\":\"\xc3\"}", "invalid unicode code point at line 1 column 14"},
      {"{\"language\":\"\xed\xa0\x80\"}", "invalid unicode code point at line 1 column 14"},
      {"{\"language\":\"de", "EOF while parsing a string at line 1 column 16"},
      // Lines are counted.
      {"{\n  \"version\": \"3\"\n}",
       "invalid type: string \"3\", expected i32 at line 2 column 14"},
      // Values of unknown keys must be well formed.
      {"{\"x\":\"abc", "EOF while parsing a string at line 1 column 10"},
      {"{\"x\":tru}", "expected ident at line 1 column 9"},
      {"{\"x\":word}", "expected value at line 1 column 6"},
      {"{\"x\":[1 2]}", "expected `,` or `]` at line 1 column 9"},
      {"{\"x\":[1,]}", "trailing comma at line 1 column 9"},
      {"{\"x\":{\"a\" 1}}", "expected `:` at line 1 column 11"},
      {"{\"x\":{\"a\":1,}}", "trailing comma at line 1 column 13"},
      {"{\"x\":{1:1}}", "key must be a string at line 1 column 7"},
      {"{\"x\":[[[", "EOF while parsing a list at line 1 column 9"},
      {"{\"x\":01}", "invalid number at line 1 column 7"},
      // Nested records fail the whole reading.
      {"{\"watch_folders\":[{\"enable\":true,\"dir\":\"/a\"",
       "EOF while parsing an object at line 1 column 44"},
      {"{\"plans\":[{\"groups\":[{\"filters\":[{\"args\":5}]}]}]}",
       "invalid type: integer `5`, expected a string at line 1 column 42"},
      {"{\"plans\":[{},\"compress\"]}",
       "invalid type: string \"compress\", expected struct Plan at line 1 column 14"},
      {"{\"mcp\":{\"allowedTools\":[\"ping\",1]}}",
       "invalid type: integer `1`, expected a string at line 1 column 32"},
      {"{\"mcp\":{\"port\":65536}}",
       "invalid value: integer `65536`, expected u16 at line 1 column 16"},
      {"{\"watermark\":{\"gravity\":256}}",
       "invalid value: integer `256`, expected u8 at line 1 column 25"},
      {"{\"target_size\":{\"bytes\":-5}}",
       "invalid value: integer `-5`, expected u64 at line 1 column 25"},
      {"{\"sizes\":[{\"strategy\":null}]}", "invalid type: null, expected u8 at line 1 column 23"},
      // Encoder records.
      {"{\"png_option\":{\"q\":80.0}}",
       "invalid type: floating point `80.0`, expected i32 at line 1 column 20"},
      {"{\"gif_option\":{\"dither\":0.5}}",
       "invalid type: floating point `0.5`, expected i32 at line 1 column 25"},
      {"{\"jxl_option\":{\"q\":null}}", "invalid type: null, expected i32 at line 1 column 20"},
      {"{\"gif_option\":{\"interpalette_maxerror\":1,\"interpalette-maxerror\":2}}",
       "duplicate field `interpalette_maxerror` at line 1 column 42"},
      {"{\"gif_option\":{\"interpalette-maxerror\":1,\"interpalette_maxerror\":2}}",
       "duplicate field `interpalette_maxerror` at line 1 column 42"},
  };
  // Every encoder record's array form with one element more than its fields, refused at that
  // element.
  glimmerfold::testing::for_each_overlong_record([&](const auto& record) {
    // Joins the record's key and its overlong array into a complete settings object with no
    // spaces, which the column sum below relies on.
    const std::string text = "{\"" + record.key + "\":" + record.array + "}";
    // rfind gives the zero-based index of the last comma; adding 1 makes it a column and adding 1
    // more moves to the element after it. In {"k":[1,2]} the comma has index 7, so the surplus 2
    // is at column 9. The last element must not contain a comma itself.
    cases.push_back(
        {text, "trailing characters at line 1 column " + std::to_string(text.rfind(',') + 2)});
  });
  for (const auto& c : cases) {
    auto read = infra::json::parse_record_text<AppConfig>(c.text);
    // Stops the test if the text was accepted, because there would be no error to compare below.
    ASSERT_FALSE(read.has_value()) << c.text;
    EXPECT_EQ(read.error().to_string(), c.error) << c.text;
  }
}

// The record that every missing key gives, with the computed values of this environment.
AppConfig all_missing() {
  AppConfig config;
  infra::json::fill_missing_values(config);
  return config;
}

struct Accepted {
  std::string text;
  // Left empty for texts that change nothing, such as {} or a record with just unknown keys.
  std::function<void(AppConfig&)> given;  // the fields that differ from all_missing()
};

// Records may be written as objects or as arrays, where position stands for the key and fields
// beyond the last element get their missing values. Unknown keys are passed over, even when
// repeated, and a key with another case or a trailing space counts as unknown. An absent or null
// encoder record stays empty, whereas {} creates one with its default fields.
TEST_F(SettingsTextReader, ReadsCompleteRecords) {
  const std::vector<Accepted> cases = {
      {"{}", {}},
      {"[]", {}},
      {" \t\r\n{}\n\n", {}},
      {"{\"Version\":7,\"version \":8,\"x\":1,\"x\":[{}]}", {}},
      {"{\"x\":[1,{\"a\":[true,false,null,\"s\\\"\",-1.5e-3]},{}],\"version\":4}",
       [](AppConfig& c) { c.version = 4; }},
      {"{\"version\":-2147483648}", [](AppConfig& c) { c.version = -2147483648; }},
      {"[5,\"fr\"]",
       [](AppConfig& c) {
         // The first two array elements fill the first two fields; the rest of the record is as if
         // the keys were missing.
         c.version = 5;
         c.language = "fr";
       }},
      {"[5,\"fr\",[\"serene\"]]",
       [](AppConfig& c) {
         c.version = 5;
         c.language = "fr";
         // Array form also works one level down: the inner list fills the theme record by
         // position.
         c.ui_theme.theme = "serene";
       }},
      {"{\"svg_dpi\":4294967295}", [](AppConfig& c) { c.svg_dpi = 4294967295u; }},
      {"{\"language\":\"\"}", [](AppConfig& c) { c.language = ""; }},
      {"{\"plans\":[]}", [](AppConfig& c) { c.plans.clear(); }},
      {"{\"language\":\"\\u00e9\\ud83d\\ude00\\n\\/\"}",
       [](AppConfig& c) { c.language = "\xc3\xa9\xf0\x9f\x98\x80\n/"; }},
      {"{\"language\":\"\xe6\x97\xa5\"}", [](AppConfig& c) { c.language = "\xe6\x97\xa5"; }},
      {"{\"home_dir_filter\":null}", {}},
      {"{\"home_dir_filter\":\"/pics\"}", [](AppConfig& c) { c.home_dir_filter = "/pics"; }},
      {"{\"jpg_option\":null}", {}},
      {"{\"jpg_option\":{}}", [](AppConfig& c) { c.jpg_option = JpgOption{}; }},
      {"{\"jpg_option\":[90]}",
       [](AppConfig& c) {
         c.jpg_option = JpgOption{};
         // A single element sets q, and the other fields keep the defaults of a new JpgOption, not
         // those of the application's default settings.
         c.jpg_option->q = 90;
       }},
      {"{\"jpg_option\":{\"Q\":1,\"optimize-coding\":false}}",
       [](AppConfig& c) { c.jpg_option = JpgOption{}; }},
      {"{\"png_option\":{\"dither\":1}}",
       [](AppConfig& c) {
         c.png_option = PngOption{};
         // An integer is accepted for a floating point field, while the refused table shows that
         // 80.0 is not accepted for an integer one.
         c.png_option->dither = 1.0;
       }},
      {"{\"gif_option\":{\"interframe-maxerror\":10}}",
       [](AppConfig& c) {
         c.gif_option = GifOption{};
         // The dashed spelling reaches the same field as the underscored one. Giving both in one
         // object is a duplicate, as the refused table shows for the other error limit.
         c.gif_option->interframe_maxerror = 10.0;
       }},
      {"{\"tiff_option\":{\"xres\":300,\"yres\":1e-400}}",
       [](AppConfig& c) {
         c.tiff_option = TiffOption{};
         c.tiff_option->xres = 300.0;
         // A number too small for a double becomes 0, unlike 1e400, which is too large and
         // refused.
         c.tiff_option->yres = 0.0;
       }},
      {"{\"mcp\":{\"allowedTools\":[]}}",
       [](AppConfig& c) { c.mcp.allowed_tools = std::vector<std::string>{}; }},
      {"{\"mcp\":{\"allowed_tools\":[\"ping\"],\"enabled\":true}}",
       [](AppConfig& c) { c.mcp.enabled = true; }},
      {"{\"sizes\":[{\"width\":null,\"height\":300},[640],[null,null,1]]}",
       [](AppConfig& c) {
         // Three ways to leave a side out: a null, an array that ends early, and nulls holding the
         // place so that the third element can be reached. A strategy that is not given becomes 0.
         c.sizes = {SizeSpec{std::nullopt, 300, 0}, SizeSpec{640, std::nullopt, 0},
                    SizeSpec{std::nullopt, std::nullopt, 1}};
       }},
      {"{\"watch_folders\":[[true,\"/in\"],{\"planName\":\"x\",\"plan_name\":\"p\"}]}",
       [](AppConfig& c) {
         // The array stops after two elements, so its plan name is empty. In the object, planName
         // is unknown and ignored, and plan_name supplies the value.
         c.watch_folders = {WatchFolder{true, "/in", ""}, WatchFolder{false, "", "p"}};
       }},
      {"{\"plans\":[{\"id\":\"a\",\"is_default\":true,\"groups\":[[true,\"g\",[[\"n\",\"int\","
       "\"1\"]]]]}]}",
       [](AppConfig& c) {
         // The key is spelled isDefault, so is_default in the text is passed over and the plan
         // keeps its default there. The groups and filters come from nested arrays, read by
         // position.
         Plan plan;
         plan.id = "a";
         plan.groups = {PlanGroup{true, "g", {PlanFilter{"n", "int", "1"}}}};
         c.plans = {plan};
       }},
  };
  // Built once, and copied for each row below so that one row's changes do not reach the next.
  const AppConfig missing = all_missing();
  for (const auto& c : cases) {
    AppConfig expected = missing;
    // Calling an empty std::function would throw, so rows without changes skip this step.
    if (c.given) c.given(expected);
    auto read = infra::json::parse_record_text<AppConfig>(c.text);
    ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error().to_string();
    EXPECT_EQ(*read, expected) << c.text;
  }
}

// A record read from {} is not the record a first start gets. With the key missing, onboarding
// counts as completed and the encoder records stay empty, whereas the default settings have
// onboarding open and a JPG record present.
TEST_F(SettingsTextReader, MissingKeysDifferFromTheFreshRecordWhereTheTableSays) {
  auto read = infra::json::parse_record_text<AppConfig>("{}");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->version, 3);
  // Computed from the fixture's LANGUAGE, where de_DE gives the language part alone.
  EXPECT_EQ(read->language, "de");
  EXPECT_EQ(read->ui_theme.theme, "dark");
  EXPECT_TRUE(read->onboarding_completed);
  EXPECT_TRUE(read->convert_enable);
  EXPECT_TRUE(read->high_quality_resize);
  EXPECT_EQ(read->svg_dpi, 144u);
  // A missing plans key gives the built-in plans. An explicit empty list is different: the reader
  // keeps it empty, as the accepted table shows.
  EXPECT_EQ(read->plans, build_builtin_plans());
  EXPECT_FALSE(read->jpg_option.has_value());
  EXPECT_FALSE(read->tiff_option.has_value());
  EXPECT_EQ(read->mcp.port, 18788);
  EXPECT_EQ(read->watermark.opacity, 100u);
  EXPECT_EQ(read->target_size.bytes, 204800u);

  AppConfig fresh = build_default_config();
  EXPECT_FALSE(fresh.onboarding_completed);
  EXPECT_TRUE(fresh.jpg_option.has_value());
}

// Starts from the default settings because they differ from the missing values: if a writer
// dropped onboarding_completed, reading would give true instead of false and the comparison would
// fail. The changes below add forms that are easy to lose, such as quotes inside a string, a size
// without height, a negative number and an absent encoder record.
TEST_F(SettingsTextReader, ReadsBackWhatTheWritersWrite) {
  AppConfig config = build_default_config();
  config.home_dir_filter = "/pics \"quoted\"";
  config.sizes = {SizeSpec{640, std::nullopt, 1}};
  config.mcp.allowed_tools = std::vector<std::string>{"ping"};
  config.version = -1;
  config.png_option.reset();
  std::string pretty;
  pretty += infra::json::write_json_pretty(config);
  auto from_pretty = infra::json::parse_record_text<AppConfig>(pretty);
  ASSERT_TRUE(from_pretty.has_value()) << from_pretty.error().to_string();
  EXPECT_EQ(*from_pretty, config);
  // The compact text takes the same way back, so both forms must carry the full record and not
  // just agree with each other.
  auto from_compact = infra::json::parse_record_text<AppConfig>(infra::json::write_json(config));
  ASSERT_TRUE(from_compact.has_value()) << from_compact.error().to_string();
  EXPECT_EQ(*from_compact, config);
}

// Builds a settings array with exactly one element per field, then the same array with one more.
// The first must be accepted and the second refused at the surplus element.
TEST_F(SettingsTextReader, ArrayFormTakesAtMostOneElementPerField) {
  // Holds the 29 fields that come before the encoder records, and leaves the bracket open so that
  // elements can still be added. The order has to follow the declared fields, since nothing else
  // ties an element to its field.
  std::string full =
      "[3,\"en\",{},false,false,{},\"\",true,\"\",false,\"originType\",true,\"\",\"\",[],"
      "true,144,\"\",\"ebook\",\"\",0,\"\",false,\"birefnet_lite\",{},{},[],null,[]";
  // Adds a null per encoder record, which is allowed because those fields are optional; a null for
  // a plain field would be refused.
  for (std::size_t i = 0; i < glimmerfold::testing::encoder_record_count(); ++i) full += ",null";
  auto read = infra::json::parse_record_text<AppConfig>(full + "]");
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  // The plan list was given as an empty array, so the built-ins are not filled in.
  EXPECT_TRUE(read->plans.empty());
  EXPECT_EQ(read->language, "en");

  // The text ends in a one-digit element and the closing bracket. With columns counted from 1, the
  // bracket is at longer.size() and the surplus 1 right before it, hence the size minus one in the
  // last check.
  const std::string longer = full + ",1]";
  auto refused = infra::json::parse_record_text<AppConfig>(longer);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "trailing characters");
  EXPECT_EQ(refused.error().position->column, longer.size() - 1);
}

// Unknown values are skipped without storing them, yet their brackets must still pair up. At this
// depth a reader that called itself once per level would be likely to run out of stack.
TEST_F(SettingsTextReader, PassesOverUnknownValuesOfAnyDepth) {
  constexpr std::size_t depth = 200000;
  std::string text = "{\"x\":" + std::string(depth, '[') + std::string(depth, ']') + ",\"y\":";
  // Nests objects under the second unknown key, as the line above nests arrays under the first,
  // because the two kinds of container close with different characters.
  for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
  text += "1" + std::string(depth, '}') + ",\"version\":9}";
  auto read = infra::json::parse_record_text<AppConfig>(text);
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  // Reading the right version proves that skipping ended exactly at the matching closing brace and
  // that normal reading went on from there.
  EXPECT_EQ(read->version, 9);

  // Deep nesting that is never closed must end in an ordinary error, named after the list that is
  // still open.
  auto unclosed = infra::json::parse_record_text<AppConfig>("{\"x\":" + std::string(depth, '['));
  ASSERT_FALSE(unclosed.has_value());
  EXPECT_EQ(unclosed.error().message, "EOF while parsing a list");
}

}  // namespace
}  // namespace glimmerfold::infra::config
