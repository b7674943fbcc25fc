/*
 * Feeds JSON through the set_settings argument decoder and compares either the exact error text or
 * the complete settings record. Config text is parsed, wrapped as the `config` argument and
 * decoded, and the record is taken out again. One table lists refused inputs with their message,
 * the other accepted inputs with the changes they make to a baseline. That baseline is the record
 * with nothing given, built under the same fixed environment as the decoding.
 */
#include "commands/settings_args.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "commands/command_args.hpp"
#include "infra/config/fields.hpp"
#include "support/scoped_env.hpp"
#include "support/settings_layout.hpp"

namespace glimmerfold::commands {
namespace {

using glimmerfold::testing::ScopedEnv;
using infra::config::AppConfig;
using infra::json::DecodeResult;
using namespace infra::config;
using nlohmann::json;

class SetSettingsArgsDecoding : public ::testing::Test {
 protected:
  // env_ is a member of the fixture, so these values hold for the whole test body, while the
  // baseline is filled as well as while the decoder runs.
  void SetUp() override { env_.set("LANGUAGE", "de_DE").set("HOME", "/home/demo"); }
  ScopedEnv env_;
};

// This is what `{}` and `[]` must decode to: a new record passed through the fill step for absent
// values.
AppConfig all_missing() {
  AppConfig config;
  infra::json::fill_missing_values(config);
  return config;
}

std::string wrapped(const std::string& detail) {
  return "invalid args `config` for command `set_settings`: " + detail;
}

// set_settings' arguments through the program's own decoder, the record's `config` taken out.
DecodeResult<AppConfig> decode_args(const platform::CallArgs& args) {
  auto decoded = decode_command_args<SetSettingsArgs>("set_settings", args);
  // The error is wrapped again because the two results carry different value types.
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  return std::move(decoded->config);
}

// A malformed row makes json::parse throw, so a typing mistake in a table cannot pass for a
// refusal by the decoder.
DecodeResult<AppConfig> decode_config_text(const std::string& config) {
  return decode_args(json{{"config", json::parse(config)}});
}

// The settings array form with every element given; `extra` is appended.
std::string full_array(const std::string& first = "3", const std::string& extra = "") {
  // Position decides the field, so the order here has to follow the record. These 29 elements are
  // followed by one null per encoder record. `first` replaces the version, and `extra` must bring
  // its own leading comma.
  std::string text =
      "[" + first +
      ",\"en\",{},false,false,{},\"\",true,\"\",false,\"originType\",true,\"\",\"\",[],"
      "true,144,\"\",\"ebook\",\"\",0,\"\",false,\"birefnet_lite\",{},{},[],null,[]";
  for (std::size_t i = 0; i < glimmerfold::testing::encoder_record_count(); ++i) text += ",null";
  return text + extra + "]";
}

struct Refused {
  std::string config;  // the JSON text of the `config` argument
  std::string detail;  // the decoder's message inside the set_settings rejection
};

// One fault is reported even where a row has two. The JSON library keeps object keys sorted, so
// `autostart` is met before `version` and `height` before `width`, whatever the text order. In
// arrays a bad element is reported ahead of a wrong length. The two GIF spellings name one field:
// the hyphen sorts before the underscore, so both text orders fail on the second spelling, unless
// the hyphenated value already has the wrong type.
TEST_F(SetSettingsArgsDecoding, RefuseWithTheMessageOfTheFirstFaultInKeyOrder) {
  // Whole numbers written as floats are refused, so 1e2 fails as 100.0. An integer out of range is
  // an invalid value: 4294967296 is 2^32, one more than a u32 holds. 18446744073709551616 is 2^64,
  // too large for the parser's 64-bit integers, so it arrives as a float and is reported as an
  // invalid type.
  std::vector<Refused> cases = {
      {"\"x\"", "invalid type: string \"x\", expected struct AppConfig"},
      {"5", "invalid type: integer `5`, expected struct AppConfig"},
      {"true", "invalid type: boolean `true`, expected struct AppConfig"},
      {"null", "invalid type: null, expected struct AppConfig"},
      {"{\"svg_dpi\":144.0}", "invalid type: floating point `144.0`, expected u32"},
      {"{\"svg_dpi\":1e2}", "invalid type: floating point `100.0`, expected u32"},
      {"{\"svg_dpi\":-1}", "invalid value: integer `-1`, expected u32"},
      {"{\"svg_dpi\":4294967296}", "invalid value: integer `4294967296`, expected u32"},
      {"{\"svg_dpi\":18446744073709551616}",
       "invalid type: floating point `18446744073709551616.0`, expected u32"},
      {"{\"version\":2147483648}", "invalid value: integer `2147483648`, expected i32"},
      {"{\"version\":-2147483649}", "invalid value: integer `-2147483649`, expected i32"},
      {"{\"autostart\":1}", "invalid type: integer `1`, expected a boolean"},
      {"{\"autostart\":\"a\\\"b\\\\\\n\"}",
       "invalid type: string \"a\\\"b\\\\\\n\", expected a boolean"},
      {"{\"language\":null}", "invalid type: null, expected a string"},
      {"{\"home_dir_filter\":5}", "invalid type: integer `5`, expected a string"},
      {"{\"jpg_option\":5}", "invalid type: integer `5`, expected struct JpgOption"},
      {"{\"mcp\":null}", "invalid type: null, expected struct McpConfig"},
      {"{\"sizes\":null}", "invalid type: null, expected a sequence"},
      {"{\"sizes\":{}}", "invalid type: map, expected a sequence"},
      {"{\"ui_theme\":[\"a\",\"b\"]}", "invalid length 2, expected fewer elements in array"},
      {"{\"ui_theme\":{\"theme\":1}}", "invalid type: integer `1`, expected a string"},
      {"{\"ui_theme\":\"serene\"}",
       "invalid type: string \"serene\", expected struct UiThemeConfig"},
      // Key order, not text order, decides which fault is reported.
      {"{\"version\":\"x\",\"autostart\":1}", "invalid type: integer `1`, expected a boolean"},
      {"{\"sizes\":[{\"width\":\"a\",\"height\":\"b\"}]}",
       "invalid type: string \"b\", expected u32"},
      {"{\"watermark\":{\"opacity\":\"a\",\"gravity\":\"b\"}}",
       "invalid type: string \"b\", expected u8"},
      {"{\"avif_option\":{\"q\":true,\"keep\":1}}", "invalid type: integer `1`, expected a string"},
      // Array forms: a bad element before the length.
      {full_array("3", ",1"), "invalid length " +
                                  std::to_string(infra::json::field_count<AppConfig> + 1) +
                                  ", expected fewer elements in array"},
      {full_array("\"3\"", ",1"), "invalid type: string \"3\", expected i32"},
      {"[3,\"en\",{},false,false,\"x\"]", "invalid type: string \"x\", expected struct McpConfig"},
      {"[3,\"en\",{},false,false,{},\"\",true,\"\",false,\"originType\",true,\"\",\"\",[],true,144,"
       "\"\",\"ebook\",\"\",0,\"\",false,\"birefnet_lite\",{},{},[],null,[],true]",
       "invalid type: boolean `true`, expected struct JpgOption"},
      {"{\"sizes\":[[1,2,3,4]]}", "invalid length 4, expected fewer elements in array"},
      {"{\"plans\":[[false,false,\"\",\"\",\"\",[],7]]}",
       "invalid length 7, expected fewer elements in array"},
      {"{\"mcp\":[false,1,\"\",null,5]}", "invalid length 5, expected fewer elements in array"},
      {"{\"watermark\":[false,\"image\",\"\",8,20,20,100,1]}",
       "invalid length 8, expected fewer elements in array"},
      {"{\"target_size\":[false,1,true,true,false,false,0]}",
       "invalid length 7, expected fewer elements in array"},
      // Nested lists and records.
      {"{\"plans\":[{},\"compress\"]}", "invalid type: string \"compress\", expected struct Plan"},
      {"{\"plans\":[{\"groups\":[{\"filters\":[{},5]}]}]}",
       "invalid type: integer `5`, expected struct PlanFilter"},
      {"{\"plans\":[{\"groups\":null}]}", "invalid type: null, expected a sequence"},
      {"{\"plans\":[{\"groups\":[{\"enable\":\"true\"}]}]}",
       "invalid type: string \"true\", expected a boolean"},
      {"{\"watch_folders\":[7]}", "invalid type: integer `7`, expected struct WatchFolder"},
      {"{\"sizes\":[{\"width\":1.5}]}", "invalid type: floating point `1.5`, expected u32"},
      {"{\"sizes\":[{\"strategy\":256}]}", "invalid value: integer `256`, expected u8"},
      {"{\"sizes\":[{\"strategy\":null}]}", "invalid type: null, expected u8"},
      {"{\"target_size\":{\"bytes\":1.5}}", "invalid type: floating point `1.5`, expected u64"},
      {"{\"target_size\":{\"bytes\":-5}}", "invalid value: integer `-5`, expected u64"},
      {"{\"mcp\":{\"port\":18788.0}}", "invalid type: floating point `18788.0`, expected u16"},
      {"{\"mcp\":{\"port\":65536}}", "invalid value: integer `65536`, expected u16"},
      {"{\"mcp\":{\"allowedTools\":[\"ping\",1]}}", "invalid type: integer `1`, expected a string"},
      {"{\"mcp\":{\"allowedTools\":{}}}", "invalid type: map, expected a sequence"},
      // Encoder records: no kind conversions, the GIF aliases' duplicate rule.
      {"{\"jpg_option\":{\"q\":90.5}}", "invalid type: floating point `90.5`, expected i32"},
      {"{\"jpg_option\":{\"q\":75.0}}", "invalid type: floating point `75.0`, expected i32"},
      {"{\"jpg_option\":{\"q\":\"90\"}}", "invalid type: string \"90\", expected i32"},
      {"{\"jpg_option\":{\"q\":3000000000}}", "invalid value: integer `3000000000`, expected i32"},
      {"{\"webp_option\":{\"lossless\":1}}", "invalid type: integer `1`, expected a boolean"},
      {"{\"webp_option\":{\"preset\":null}}", "invalid type: null, expected a string"},
      {"{\"jxl_option\":{\"distance\":\"2\"}}", "invalid type: string \"2\", expected f64"},
      {"{\"gif_option\":{\"interframe-maxerror\":1,\"interframe_maxerror\":2}}",
       "duplicate field `interframe_maxerror`"},
      {"{\"gif_option\":{\"interframe_maxerror\":2,\"interframe-maxerror\":1}}",
       "duplicate field `interframe_maxerror`"},
      {"{\"gif_option\":{\"interframe-maxerror\":\"a\",\"interframe_maxerror\":2}}",
       "invalid type: string \"a\", expected f64"},
  };
  // Every encoder record's array form with one element more than its fields.
  glimmerfold::testing::for_each_overlong_record([&](const auto& record) {
    // The length in the message is that of the array given, so a record of 5 fields is tested with
    // 6 elements and reports 6.
    cases.push_back({"{\"" + record.key + "\":" + record.array + "}",
                     "invalid length " + std::to_string(record.fields + 1) +
                         ", expected fewer elements in array"});
  });
  for (const auto& c : cases) {
    auto decoded = decode_config_text(c.config);
    // Must stop the test on an unexpected success, since reading error() from a result that holds
    // a value is undefined.
    ASSERT_FALSE(decoded.has_value()) << c.config;
    EXPECT_EQ(decoded.error(), wrapped(c.detail)) << c.config;
  }
  // Without a `config` key the message still carries the same prefix as a fault inside the config.
  auto missing = decode_args(json::object());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), wrapped("command set_settings missing required key config"));
}

struct Accepted {
  std::string config;
  std::function<void(AppConfig&)> given;  // the fields that differ from all_missing()
};

TEST_F(SetSettingsArgsDecoding, GiveCompleteRecords) {
  // Keys match by exact spelling, so `Version` and `IsDefault` are ignored like any unknown key,
  // however deeply their values nest. Of the two spellings of a name one is read: `allowedTools`
  // for the tools, but `plan_name` for a watch folder. Null counts as absent for `home_dir_filter`
  // and the encoder records, whereas `language` refuses it.
  const std::vector<Accepted> cases = {
      {"{}", {}},
      {"[]", {}},
      {"{\"Version\":1,\"x\":[[[{\"y\":[null,{\"z\":{}}]}]]]}", {}},
      {"[5,\"de\",{\"theme\":\"serene\"}]",
       [](AppConfig& c) {
         // A short array fills fields from the front, here version, language and theme, and the
         // rest become what they are for absent keys.
         c.version = 5;
         c.language = "de";
         c.ui_theme.theme = "serene";
       }},
      {full_array(),
       [](AppConfig& c) {
         // The other elements, version 3 among them, equal the baseline. An empty `plans` list
         // counts as given, so it stays empty and is not filled in.
         c.language = "en";
         c.plans.clear();
       }},
      {"{\"version\":-2147483648,\"svg_dpi\":4294967295,\"language\":\"\",\"plans\":[]}",
       [](AppConfig& c) {
         // The lowest i32 and the highest u32 are accepted; one step further in either direction
         // is refused in the other table.
         c.version = -2147483648;
         c.svg_dpi = 4294967295u;
         c.language = "";
         c.plans.clear();
       }},
      {"{\"home_dir_filter\":null,\"jpg_option\":null}", {}},
      {"{\"jpg_option\":{},\"heif_option\":[]}",
       [](AppConfig& c) {
         // An empty object or array creates the record with its defaults, while null leaves it as
         // if the key were absent.
         c.jpg_option = JpgOption{};
         c.heif_option = HeifOption{};
       }},
      {"{\"jpg_option\":{\"q\":-5,\"Q\":1,\"optimize-coding\":false,\"subsample_mode\":\"odd\"}}",
       [](AppConfig& c) {
         // `Q` and `optimize-coding` match no field and are dropped. The -5 and "odd" are kept as
         // given, because decoding checks types and not whether an encoder accepts the value.
         c.jpg_option = JpgOption{};
         c.jpg_option->q = -5;
         c.jpg_option->subsample_mode = "odd";
       }},
      {"{\"gif_option\":{\"interframe-maxerror\":10},\"png_option\":{\"dither\":1}}",
       [](AppConfig& c) {
         // The hyphenated spelling is fine on its own. An integer is widened for a floating-point
         // field, so 10 becomes 10.0, though the reverse is refused.
         c.gif_option = GifOption{};
         c.gif_option->interframe_maxerror = 10.0;
         c.png_option = PngOption{};
         c.png_option->dither = 1.0;
       }},
      {"{\"avif_option\":[50,10],\"tiff_option\":{\"xres\":300,\"Keep\":\"x\"}}",
       [](AppConfig& c) {
         // Elements map to fields by position here too: 50 goes to `q` and 10 to `bitdepth`.
         c.avif_option = AvifOption{};
         c.avif_option->q = 50;
         c.avif_option->bitdepth = 10;
         c.tiff_option = TiffOption{};
         c.tiff_option->xres = 300.0;
       }},
      {"{\"ui_theme\":[]}", {}},
      {"{\"ui_theme\":{\"Theme\":\"x\"}}", {}},
      {"{\"ui_theme\":[\"serene\"]}", [](AppConfig& c) { c.ui_theme.theme = "serene"; }},
      {"{\"mcp\":{\"enabled\":true,\"allowedTools\":null,\"allowed_tools\":[\"ping\"]}}",
       [](AppConfig& c) { c.mcp.enabled = true; }},
      {"{\"mcp\":[true,0,\"t\",[]]}",
       [](AppConfig& c) {
         // Port 0 and the empty tool list are values that were given, so both are kept and neither
         // is replaced by a fill value.
         c.mcp.enabled = true;
         c.mcp.port = 0;
         c.mcp.token = "t";
         c.mcp.allowed_tools = std::vector<std::string>{};
       }},
      {"{\"watermark\":[true,\"text\"],\"target_size\":{\"bytes\":0}}",
       [](AppConfig& c) {
         // Two elements set the first two watermark fields, and a size of 0 bytes is kept as
         // given.
         c.watermark.enable = true;
         c.watermark.type = "text";
         c.target_size.bytes = 0;
       }},
      {"{\"sizes\":[{\"width\":null,\"height\":300},[640],[null,null,1]],"
       "\"watch_folders\":[[true,\"/in\"],{\"planName\":\"x\",\"plan_name\":\"p\"}]}",
       [](AppConfig& c) {
         // Object and array forms may be mixed in one list. `[640]` sets the width and leaves the
         // height empty and the strategy 0, while nulls in an array leave their places empty.
         c.sizes = {SizeSpec{std::nullopt, 300, 0}, SizeSpec{640, std::nullopt, 0},
                    SizeSpec{std::nullopt, std::nullopt, 1}};
         // `planName` is ignored, so the plan comes from `plan_name` and is "p".
         c.watch_folders = {WatchFolder{true, "/in", ""}, WatchFolder{false, "", "p"}};
       }},
      {"{\"plans\":[{\"IsDefault\":true,\"id\":\"a\",\"groups\":[[true,\"g\",[{\"args_type\":\"x\","
       "\"name\":\"n\"}]]]}]}",
       [](AppConfig& c) {
         // The group is given as an array and its filter as an object. `args_type` is not a known
         // key, so just the filter's name is set.
         Plan plan;
         plan.id = "a";
         plan.groups = {PlanGroup{true, "g", {PlanFilter{"n", "", ""}}}};
         c.plans = {plan};
       }},
  };
  const AppConfig missing = all_missing();
  for (const auto& c : cases) {
    // Every case starts from a new copy of the baseline, so changes made for one row do not reach
    // the next.
    AppConfig expected = missing;
    // Rows that equal the baseline carry an empty function, and calling one would throw.
    if (c.given) c.given(expected);
    auto decoded = decode_config_text(c.config);
    // The streamed error() is evaluated only when the assertion fails, which is when the result
    // holds an error.
    ASSERT_TRUE(decoded.has_value()) << c.config << ": " << decoded.error();
    EXPECT_EQ(*decoded, expected) << c.config;
  }
}

}  // namespace
}  // namespace glimmerfold::commands
