/*
 * Checks the reader that turns JSON values already in memory into settings records. The tests feed
 * it values built in code or parsed from text, and look at either the record or the exact error
 * message. The last test runs the same inputs through the text reader as well and demands equal
 * outcomes, so a change to the rules or wording of one reader has to be made in the other.
 */
#include "infra/config/decoders.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "infra/json/text_record_reader.hpp"
#include "support/scoped_env.hpp"

namespace glimmerfold::infra::config {
namespace {

using glimmerfold::testing::ScopedEnv;
using nlohmann::json;

class SettingsDecoders : public ::testing::Test {
 protected:
  // Language detection looks at LANGUAGE first and the default output folder follows HOME, so both
  // are pinned to keep values drawn from them the same on every machine.
  void SetUp() override { env_.set("LANGUAGE", "de_DE").set("HOME", "/home/demo"); }
  ScopedEnv env_;
};

// The settings array form with every element given; `extra` is appended.
std::string full_array(const std::string& first = "3", const std::string& extra = "") {
  // Elements are matched to fields by position, so a field added to or moved within AppConfig
  // means changing this text too. The `extra` text lands directly before the closing bracket and
  // must bring its own leading comma, as in ",7".
  std::string text =
      "[" + first +
      ",\"en\",{},false,false,{},\"\",true,\"\",false,\"originType\",true,\"\",\"\",[],"
      "true,144,\"\",\"ebook\",\"\",0,\"\",false,\"birefnet_lite\",{},{},[],null,[]";
  for (int i = 0; i < 9; ++i) text += ",null";
  return text + extra + "]";
}

TEST_F(SettingsDecoders, ValuesBuiltInCodeKeepTheirKinds) {
  // nlohmann::json keeps a non-negative int built in code in its signed form.
  auto decoded =
      infra::json::decode_record_from_value<AppConfig>(json{{"svg_dpi", 72}, {"version", -1}});
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(decoded->svg_dpi, 72u);
  EXPECT_EQ(decoded->version, -1);
  // The kind decides, not the numeric value: 72.0 is whole and fits, yet a floating point number
  // is refused for an integer field.
  auto as_float = infra::json::decode_record_from_value<AppConfig>(json{{"svg_dpi", 72.0}});
  ASSERT_FALSE(as_float.has_value());
  EXPECT_EQ(as_float.error(), "invalid type: floating point `72.0`, expected u32");
}

TEST_F(SettingsDecoders, EveryEntryPointRefusesTheWrongKindWithoutThrowing) {
  const json number = 5;
  EXPECT_EQ(infra::json::decode_record_from_value<TiffOption>(number).error(),
            "invalid type: integer `5`, expected struct TiffOption");
  EXPECT_EQ(infra::json::decode_record_from_value<TiffOption>(json()).error(),
            "invalid type: null, expected struct TiffOption");
  // The object and array entry points each take one shape only, unlike the general one, which
  // accepts a record in either form.
  EXPECT_EQ(infra::json::decode_record_from_object<JpgOption>(json::array()).error(),
            "invalid type: sequence, expected struct JpgOption");
  EXPECT_EQ(infra::json::decode_record_from_array<Plan>(json::object()).error(),
            "invalid type: map, expected struct Plan");
  EXPECT_EQ(infra::json::decode_record_from_value<McpConfig>("x").error(),
            "invalid type: string \"x\", expected struct McpConfig");
  EXPECT_EQ(infra::json::decode_value<std::vector<Plan>>(json()).error(),
            "invalid type: null, expected a sequence");
  EXPECT_EQ(infra::json::decode_value<std::vector<SizeSpec>>(number).error(),
            "invalid type: integer `5`, expected a sequence");
  EXPECT_EQ(infra::json::decode_value<std::optional<GifOption>>(true).error(),
            "invalid type: boolean `true`, expected struct GifOption");
  // Null is a valid absent value for an optional, while for a list or a bare record it is an
  // error. Other wrong kinds get the message of the record inside the optional.
  EXPECT_EQ(infra::json::decode_value<std::optional<GifOption>>(json()).value(), std::nullopt);
  // One bad element fails the whole list, even after a good one, and the message names the
  // element's record rather than the list.
  EXPECT_EQ(infra::json::decode_value<std::vector<Plan>>(json::parse("[{},\"compress\"]")).error(),
            "invalid type: string \"compress\", expected struct Plan");
  // Both forms may be mixed in one list. [640] fills the first field, the width, and leaves the
  // height absent; the object sets the height by name and leaves the width absent.
  auto sizes =
      infra::json::decode_value<std::vector<SizeSpec>>(json::parse("[[640],{\"height\":2}]"));
  ASSERT_TRUE(sizes.has_value());
  EXPECT_EQ(*sizes, (std::vector<SizeSpec>{{640, std::nullopt, 0}, {std::nullopt, 2, 0}}));
}

TEST_F(SettingsDecoders, PassOverUnknownValuesOfAnyDepth) {
  json deep = json::array();
  // Each round moves the previous value into a new array, so 100000 levels are built without
  // copying. A reader that descended into the unknown key by recursion could run out of stack
  // here.
  for (int i = 0; i < 100000; ++i) deep = json::array({std::move(deep)});
  json config = {{"x", std::move(deep)}, {"version", 9}};
  auto decoded = infra::json::decode_record_from_value<AppConfig>(config);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->version, 9);
}

// Where the two readers meet the same input, they give the same record or the same message.
TEST_F(SettingsDecoders, AgreeWithTheTextReader) {
  // The numbers include edges such as 18446744073709551615, the top of the unsigned 64-bit range,
  // and 256, one more than eight bits hold. No expected outcome is written down, as only agreement
  // matters here.
  const std::vector<std::string> inputs = {
      "{}",
      "[]",
      "[5,\"de\",[\"serene\"],true]",
      "{\"svg_dpi\":144.0}",
      "{\"svg_dpi\":-1}",
      "{\"version\":\"3\"}",
      "{\"home_dir_filter\":null,\"language\":\"\"}",
      "{\"language\":null}",
      "{\"mcp\":null}",
      "{\"plans\":{}}",
      "{\"plans\":[{\"groups\":[{\"filters\":[{\"args\":5}]}]}]}",
      "{\"plans\":[[true,true,\"i\",\"n\",\"1\",[[false,\"g\"]]]]}",
      "{\"gif_option\":{\"interframe-maxerror\":10,\"dither\":0}}",
      "{\"gif_option\":{\"dither\":0.5}}",
      "{\"jpg_option\":true}",
      "{\"tiff_option\":{\"xres\":300}}",
      "{\"mcp\":{\"allowedTools\":[\"ping\",1]}}",
      "{\"target_size\":{\"bytes\":18446744073709551615}}",
      "{\"watermark\":{\"gravity\":256}}",
      "\"x\"",
      "null",
      full_array(),
  };
  for (const auto& text : inputs) {
    auto from_text = infra::json::parse_record_text<AppConfig>(text);
    auto from_value = infra::json::decode_record_from_value<AppConfig>(json::parse(text));
    // This has to stop the test on a mismatch, because the branches below read the record or the
    // error from both results.
    ASSERT_EQ(from_text.has_value(), from_value.has_value()) << text;
    if (from_text) {
      EXPECT_EQ(*from_text, *from_value) << text;
    } else {
      EXPECT_EQ(from_text.error().message, from_value.error()) << text;
    }
  }
}

}  // namespace
}  // namespace glimmerfold::infra::config
