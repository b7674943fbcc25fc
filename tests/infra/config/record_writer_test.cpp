#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "infra/config/app_config.hpp"
#include "infra/config/encoder_options.hpp"
#include "infra/config/plan.hpp"
#include "infra/config/records.hpp"

namespace glimmerfold::infra::config {
namespace {

template <class R>
std::function<std::string()> compact(void (*writer)(const R&, std::string&), R value) {
  return [writer, value] {
    std::string out = "<";  // writers append to what is there
    writer(value, out);
    return out.substr(1);
  };
}

template <class R>
std::function<std::string()> pretty(void (*writer)(const R&, infra::json::PrettyWriter&), R value,
                                    int depth = 0) {
  return [writer, value, depth] {
    std::string out;
    infra::json::PrettyWriter w{out, depth};
    writer(value, w);
    return out;
  };
}

struct Case {
  std::string label;
  std::function<std::string()> write;
  std::string expected;
};

McpConfig mcp_with_tools(std::optional<std::vector<std::string>> tools) {
  McpConfig mcp;
  mcp.enabled = true;
  mcp.allowed_tools = std::move(tools);
  return mcp;
}

GifOption gif_with_errors(double frame, double palette) {
  GifOption gif;
  gif.interframe_maxerror = frame;
  gif.interpalette_maxerror = palette;
  return gif;
}

TEST(RecordWriters, WriteKeysInDeclaredOrder) {
  WatermarkConfig watermark;
  watermark.gravity = 255;
  watermark.opacity = 500;
  TargetSizeConfig target;
  target.bytes = std::numeric_limits<std::uint64_t>::max();
  const Case cases[] = {
      {"size with both sides", compact(&write_size_spec_json, SizeSpec{400, 300, 2}),
       R"({"width":400,"height":300,"strategy":2})"},
      {"size without height", compact(&write_size_spec_json, SizeSpec{1920, std::nullopt, 1}),
       R"({"width":1920,"strategy":1})"},
      {"size without sides", compact(&write_size_spec_json, SizeSpec{}), R"({"strategy":0})"},
      {"size pretty", pretty(&write_size_spec_json_pretty, SizeSpec{std::nullopt, 7, 3}),
       "{\n  \"height\": 7,\n  \"strategy\": 3\n}"},
      {"watch folder",
       compact(&write_watch_folder_json, WatchFolder{true, "/in", "plans.preset.webp"}),
       R"({"enable":true,"dir":"/in","plan_name":"plans.preset.webp"})"},
      {"filter kept unchecked", compact(&write_plan_filter_json, PlanFilter{"q", "float", "x"}),
       R"({"name":"q","argsType":"float","args":"x"})"},
      {"group without filters", compact(&write_plan_group_json, PlanGroup{}),
       R"({"enable":false,"name":"","filters":[]})"},
      {"empty plan", compact(&write_plan_json, Plan{}),
       R"({"isDefault":false,"enable":false,"id":"","name":"","version":"","groups":[]})"},
      {"plan pretty at depth 1",
       pretty(
           &write_plan_json_pretty,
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
      {"theme", compact(&write_ui_theme_config_json, UiThemeConfig{}), R"({"theme":"dark"})"},
      {"mcp, every tool", compact(&write_mcp_config_json, mcp_with_tools(std::nullopt)),
       R"({"enabled":true,"port":18788,"token":"","allowedTools":null})"},
      {"mcp, no tool", compact(&write_mcp_config_json, mcp_with_tools(std::vector<std::string>{})),
       R"({"enabled":true,"port":18788,"token":"","allowedTools":[]})"},
      {"mcp pretty, two tools",
       pretty(&write_mcp_config_json_pretty,
              mcp_with_tools(std::vector<std::string>{"ping", "ping"})),
       "{\n  \"enabled\": true,\n  \"port\": 18788,\n  \"token\": \"\",\n"
       "  \"allowedTools\": [\n    \"ping\",\n    \"ping\"\n  ]\n}"},
      {"watermark unchecked values", compact(&write_watermark_config_json, watermark),
       R"({"enable":false,"type":"image","image_path":"","gravity":255,"margin":20,"scale":20,"opacity":500})"},
      {"target size", compact(&write_target_size_config_json, target),
       R"({"enabled":false,"bytes":18446744073709551615,"allow_quality":true,"allow_strip_metadata":true,"allow_downscale":false,"allow_reduce_frames":false})"},
      {"gif floats keep a fraction", compact(&write_gif_option_json, gif_with_errors(10, 0.5)),
       R"({"dither":1,"effort":7,"bitdepth":6,"interframe_maxerror":10.0,"reuse":true,"interpalette_maxerror":0.5,"interlace":false,"keep":"none"})"},
      {"large and tiny floats", compact(&write_gif_option_json, gif_with_errors(1e300, 5e-324)),
       R"({"dither":1,"effort":7,"bitdepth":6,"interframe_maxerror":1e+300,"reuse":true,"interpalette_maxerror":5e-324,"interlace":false,"keep":"none"})"},
      {"jxl", compact(&write_jxl_option_json, JxlOption{}),
       R"({"q":75,"tier":2,"distance":2.0,"effort":9,"lossless":false,"keep":"none"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.write(), c.expected) << c.label;
}

TEST(RecordWriters, EscapeTextsAsJsonStrings) {
  struct TextCase {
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
    UiThemeConfig theme;
    theme.theme = c.text;
    std::string out;
    write_ui_theme_config_json(theme, out);
    EXPECT_EQ(out, "{\"theme\":" + c.expected + "}");
  }
}

TEST(KeyMatchers, MatchWholeKeysWithCase) {
  using Match = std::optional<std::size_t>;
  struct MatchCase {
    std::string label;
    std::function<Match(std::string_view)> matcher;
    std::string key;
    Match expected;
  };
  const MatchCase cases[] = {
      {"size", match_size_spec_key, "strategy", 2},
      {"size", match_size_spec_key, "Width", std::nullopt},
      {"watch folder", match_watch_folder_key, "plan_name", 2},
      {"watch folder", match_watch_folder_key, "planName", std::nullopt},
      {"filter", match_plan_filter_key, "argsType", 1},
      {"filter", match_plan_filter_key, "args_type", std::nullopt},
      {"group", match_plan_group_key, "filters", 2},
      {"plan", match_plan_key, "isDefault", 0},
      {"plan", match_plan_key, "groups", 5},
      {"plan", match_plan_key, "isdefault", std::nullopt},
      {"theme", match_ui_theme_config_key, "theme", 0},
      {"mcp", match_mcp_config_key, "allowedTools", 3},
      {"mcp", match_mcp_config_key, "allowed_tools", std::nullopt},
      {"watermark", match_watermark_config_key, "type", 1},
      {"watermark", match_watermark_config_key, "opacity", 6},
      {"watermark", match_watermark_config_key, "Enable", std::nullopt},
      {"target size", match_target_size_config_key, "allow_reduce_frames", 5},
      {"target size", match_target_size_config_key, "enable", std::nullopt},
      {"jpg", match_jpg_option_key, "keep", 9},
      {"jpg", match_jpg_option_key, "Q", std::nullopt},
      {"jpg", match_jpg_option_key, "quality", std::nullopt},
      {"png", match_png_option_key, "dither", 5},
      {"webp", match_webp_option_key, "kmax", 10},
      {"avif/heif", match_avif_heif_option_key, "encoder", 6},
      {"gif", match_gif_option_key, "interframe_maxerror", 3},
      {"gif alias", match_gif_option_key, "interframe-maxerror", 3},
      {"gif alias", match_gif_option_key, "interpalette-maxerror", 5},
      {"gif", match_gif_option_key, "interlace", 6},
      {"jp2k", match_jp2k_option_key, "tile-width", std::nullopt},
      {"jxl", match_jxl_option_key, "distance", 2},
      {"tiff", match_tiff_option_key, "keep", 20},
      {"tiff", match_tiff_option_key, "region-shrink", std::nullopt},
      {"settings", match_app_config_key, "version", 0},
      {"settings", match_app_config_key, "Version", std::nullopt},
      {"settings", match_app_config_key, "version ", std::nullopt},
      {"settings", match_app_config_key, "jpgOption", std::nullopt},
      {"settings", match_app_config_key, "jpg_option", 29},
      {"settings", match_app_config_key, "home_dir_filter", 27},
      {"settings", match_app_config_key, "tiff_option", 37},
      {"settings", match_app_config_key, "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.matcher(c.key), c.expected) << c.label << " key \"" << c.key << "\"";
  }
}

}  // namespace
}  // namespace glimmerfold::infra::config
