/*
 * Pins the exact JSON text that the record writers give and the index that a key lookup returns.
 * The writer tests turn a record into text, in the compact or the indented form, and compare it
 * byte for byte, so key order, spacing, number format and escapes are all fixed here. The matcher
 * test asks for a key's zero-based position in that same declared order. The tests share no state:
 * each walks its own table and goes on after a failed row.
 */
#include "infra/json/record_writer.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "infra/config/app_config.hpp"
#include "infra/config/encoder_options.hpp"
#include "infra/config/fields.hpp"
#include "infra/config/plan.hpp"
#include "infra/config/records.hpp"

namespace glimmerfold::infra::config {
namespace {

// Keeps a copy of the record and writes it on one line when called. The output starts with one
// extra character that is cut off afterwards, so a writer that cleared the string instead of
// appending would lose its own opening brace and fail the comparison.
template <class R>
std::function<std::string()> compact(R value) {
  return [value] {
    std::string out = "<";  // writers append to what is there
    infra::json::write_json(value, out);
    return out.substr(1);
  };
}

// Gives the indented form, with depth as the level at which the record starts. A level is two
// spaces: at depth 1 the fields stand at four spaces and the closing brace at two, while the
// opening brace gets no indentation.
template <class R>
std::function<std::string()> pretty(R value, int depth = 0) {
  return [value, depth] {
    std::string out;
    infra::json::PrettyWriter w{out, depth};
    infra::json::write_json_pretty(value, w);
    return out;
  };
}

struct Case {
  std::string label;
  // Runs the writer only when the loop calls it. Hiding the record's type behind a plain function
  // lets unrelated records share one array.
  std::function<std::string()> write;
  std::string expected;
};

// The optional list has three meanings to keep apart: no list is written as null, an empty list as
// [], and a filled one element by element, with repeated names kept.
McpConfig mcp_with_tools(std::optional<std::vector<std::string>> tools) {
  McpConfig mcp;
  mcp.enabled = true;
  mcp.allowed_tools = std::move(tools);
  return mcp;
}

// Sets the two floating point fields of the record, so one row can check a whole number beside a
// fraction, or a huge value beside a tiny one.
GifOption gif_with_errors(double frame, double palette) {
  GifOption gif;
  gif.interframe_maxerror = frame;
  gif.interpalette_maxerror = palette;
  return gif;
}

TEST(RecordWriters, WriteKeysInDeclaredOrder) {
  WatermarkConfig watermark;
  // The largest value the reader takes for this u8 field. It must come out as the number 255, not
  // as a character.
  watermark.gravity = 255;
  // The writer does not limit values to a sensible range, so 500 is written as it stands.
  watermark.opacity = 500;
  TargetSizeConfig target;
  // This is 2^64 - 1, which a double cannot hold: a writer that went through floating point would
  // round it up to 2^64.
  target.bytes = std::numeric_limits<std::uint64_t>::max();
  // Optional fields follow two rules here: a size drops a missing side together with its key,
  // while allowedTools stays as null. Floats keep a sign of their kind, so 10 becomes 10.0, and
  // very large or small ones use an exponent. In the indented form an empty list stays on one line
  // as [].
  const Case cases[] = {
      {"size with both sides", compact(SizeSpec{400, 300, 2}),
       R"({"width":400,"height":300,"strategy":2})"},
      {"size without height", compact(SizeSpec{1920, std::nullopt, 1}),
       R"({"width":1920,"strategy":1})"},
      {"size without sides", compact(SizeSpec{}), R"({"strategy":0})"},
      {"size pretty", pretty(SizeSpec{std::nullopt, 7, 3}),
       "{\n  \"height\": 7,\n  \"strategy\": 3\n}"},
      {"watch folder", compact(WatchFolder{true, "/in", "plans.preset.webp"}),
       R"({"enable":true,"dir":"/in","plan_name":"plans.preset.webp"})"},
      {"filter kept unchecked", compact(PlanFilter{"q", "float", "x"}),
       R"({"name":"q","argsType":"float","args":"x"})"},
      {"group without filters", compact(PlanGroup{}), R"({"enable":false,"name":"","filters":[]})"},
      {"empty plan", compact(Plan{}),
       R"({"isDefault":false,"enable":false,"id":"","name":"","version":"","groups":[]})"},
      {"plan pretty at depth 1",
       pretty(
           Plan{true, false, "p", "n", "1", {{true, "g", {{"a", "int", "1"}}}, {false, "e", {}}}},
           1),
       "{\n"
       "    \"isDefault\": true,\n"
       "    \"enable\": false,\n"
       "    \"id\": \"p\",\n"
       "    \"name\": \"n\",\n"
       "    \"version\": \"1\",\n"
       "    \"groups\": [\n"
       "      {\n"
       "        \"enable\": true,\n"
       "        \"name\": \"g\",\n"
       "        \"filters\": [\n"
       "          {\n"
       "            \"name\": \"a\",\n"
       "            \"argsType\": \"int\",\n"
       "            \"args\": \"1\"\n"
       "          }\n"
       "        ]\n"
       "      },\n"
       "      {\n"
       "        \"enable\": false,\n"
       "        \"name\": \"e\",\n"
       "        \"filters\": []\n"
       "      }\n"
       "    ]\n"
       "  }"},
      {"theme", compact(UiThemeConfig{}), R"({"theme":"dark"})"},
      {"mcp, every tool", compact(mcp_with_tools(std::nullopt)),
       R"({"enabled":true,"port":18788,"token":"","allowedTools":null})"},
      {"mcp, no tool", compact(mcp_with_tools(std::vector<std::string>{})),
       R"({"enabled":true,"port":18788,"token":"","allowedTools":[]})"},
      {"mcp pretty, two tools", pretty(mcp_with_tools(std::vector<std::string>{"ping", "ping"})),
       "{\n  \"enabled\": true,\n  \"port\": 18788,\n  \"token\": \"\",\n"
       "  \"allowedTools\": [\n    \"ping\",\n    \"ping\"\n  ]\n}"},
      {"watermark unchecked values", compact(watermark),
       R"({"enable":false,"type":"image","image_path":"","gravity":255,"margin":20,"scale":20,"opacity":500})"},
      {"target size", compact(target),
       R"({"enabled":false,"bytes":18446744073709551615,"allow_quality":true,"allow_strip_metadata":true,"allow_downscale":false,"allow_reduce_frames":false})"},
      {"gif floats keep a fraction", compact(gif_with_errors(10, 0.5)),
       R"({"dither":1,"effort":7,"bitdepth":6,"interframe_maxerror":10.0,"reuse":true,"interpalette_maxerror":0.5,"interlace":false,"keep":"none"})"},
      {"large and tiny floats", compact(gif_with_errors(1e300, 5e-324)),
       R"({"dither":1,"effort":7,"bitdepth":6,"interframe_maxerror":1e+300,"reuse":true,"interpalette_maxerror":5e-324,"interlace":false,"keep":"none"})"},
      {"jxl", compact(JxlOption{}),
       R"({"q":75,"tier":2,"distance":2.0,"effort":9,"lossless":false,"keep":"none"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.write(), c.expected) << c.label;
}

TEST(RecordWriters, EscapeTextsAsJsonStrings) {
  struct TextCase {
    // Held as a string with its own length, because one row contains a zero byte that would end a
    // C string early.
    std::string text;
    std::string expected;
  };
  const TextCase cases[] = {
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\dir", R"("C:\\dir")"},
      {"a/b", R"("a/b")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x01\x1f\0", 3), R"("\u0001\u001f\u0000")"},
      {"\x7f", "\"\x7f\""},
      {"Gr\xC3\xBC\xC3\x9F \xE4\xB8\xAD \xF0\x9F\x98\x80",
       "\"Gr\xC3\xBC\xC3\x9F \xE4\xB8\xAD \xF0\x9F\x98\x80\""},
      // Bytes that are not UTF-8 (a Latin-1 byte, a lone continuation, an encoded surrogate,
      // a cut sequence) never reach the settings file as they are.
      {"d\xFFmo", "\"d\xEF\xBF\xBDmo\""},
      {"\x80", "\"\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xE4\xB8", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    // A record with a single text field serves as the carrier, so the text around the escaped
    // value is the same in each row.
    UiThemeConfig theme;
    theme.theme = c.text;
    std::string out;
    infra::json::write_json(theme, out);
    EXPECT_EQ(out, "{\"theme\":" + c.expected + "}");
  }
}

// An index counts fields from 0 in the order they are written, so "strategy" is 2 after width and
// height. A differing case, a trailing space or a camel-case variant gives no match. Two GIF
// fields also have a dashed spelling, which leads to the same index as the underscored one.
TEST(KeyMatchers, MatchWholeKeysWithCase) {
  using Match = std::optional<std::size_t>;
  struct MatchCase {
    std::string label;
    // The common signature lets matchers for different record types stand in one table.
    std::function<Match(std::string_view)> matcher;
    std::string key;
    Match expected;
  };
  const MatchCase cases[] = {
      {"size", infra::json::match_key<SizeSpec>, "strategy", 2},
      {"size", infra::json::match_key<SizeSpec>, "Width", std::nullopt},
      {"watch folder", infra::json::match_key<WatchFolder>, "plan_name", 2},
      {"watch folder", infra::json::match_key<WatchFolder>, "planName", std::nullopt},
      {"filter", infra::json::match_key<PlanFilter>, "argsType", 1},
      {"filter", infra::json::match_key<PlanFilter>, "args_type", std::nullopt},
      {"group", infra::json::match_key<PlanGroup>, "filters", 2},
      {"plan", infra::json::match_key<Plan>, "isDefault", 0},
      {"plan", infra::json::match_key<Plan>, "groups", 5},
      {"plan", infra::json::match_key<Plan>, "isdefault", std::nullopt},
      {"theme", infra::json::match_key<UiThemeConfig>, "theme", 0},
      {"mcp", infra::json::match_key<McpConfig>, "allowedTools", 3},
      {"mcp", infra::json::match_key<McpConfig>, "allowed_tools", std::nullopt},
      {"watermark", infra::json::match_key<WatermarkConfig>, "type", 1},
      {"watermark", infra::json::match_key<WatermarkConfig>, "opacity", 6},
      {"watermark", infra::json::match_key<WatermarkConfig>, "Enable", std::nullopt},
      {"target size", infra::json::match_key<TargetSizeConfig>, "allow_reduce_frames", 5},
      {"target size", infra::json::match_key<TargetSizeConfig>, "enable", std::nullopt},
      {"jpg", infra::json::match_key<JpgOption>, "keep", 9},
      {"jpg", infra::json::match_key<JpgOption>, "Q", std::nullopt},
      {"jpg", infra::json::match_key<JpgOption>, "quality", std::nullopt},
      {"png", infra::json::match_key<PngOption>, "dither", 5},
      {"webp", infra::json::match_key<WebpOption>, "kmax", 10},
      {"avif/heif", infra::json::match_key<AvifOption>, "encoder", 6},
      {"gif", infra::json::match_key<GifOption>, "interframe_maxerror", 3},
      {"gif alias", infra::json::match_key<GifOption>, "interframe-maxerror", 3},
      {"gif alias", infra::json::match_key<GifOption>, "interpalette-maxerror", 5},
      {"gif", infra::json::match_key<GifOption>, "interlace", 6},
      {"jp2k", infra::json::match_key<Jp2kOption>, "tile-width", std::nullopt},
      {"jxl", infra::json::match_key<JxlOption>, "distance", 2},
      {"tiff", infra::json::match_key<TiffOption>, "keep", 20},
      {"tiff", infra::json::match_key<TiffOption>, "region-shrink", std::nullopt},
      {"settings", infra::json::match_key<AppConfig>, "version", 0},
      {"settings", infra::json::match_key<AppConfig>, "Version", std::nullopt},
      {"settings", infra::json::match_key<AppConfig>, "version ", std::nullopt},
      {"settings", infra::json::match_key<AppConfig>, "jpgOption", std::nullopt},
      {"settings", infra::json::match_key<AppConfig>, "jpg_option", 29},
      {"settings", infra::json::match_key<AppConfig>, "home_dir_filter", 27},
      {"settings", infra::json::match_key<AppConfig>, "tiff_option", 37},
      {"settings", infra::json::match_key<AppConfig>, "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.matcher(c.key), c.expected) << c.label << " key \"" << c.key << "\"";
  }
}

}  // namespace
}  // namespace glimmerfold::infra::config
