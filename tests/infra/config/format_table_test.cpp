#include "infra/config/format_table.hpp"

#include <gtest/gtest.h>

#include <string>

#include "infra/config/builtin_plans.hpp"
#include "infra/config/fields.hpp"

namespace glimmerfold::infra::config {
namespace {

// Each extension taken in has its MIME type and its format's saver: the lists that loop over the
// table cannot drift apart.
TEST(FormatTable, ExtensionsMimeTypesAndSaversAgree) {
  int inputs = 0;
  for_each_format([&](const auto& row) {
    for (const auto& input : row.inputs) {
      SCOPED_TRACE(std::string(input.extension));
      ++inputs;
      EXPECT_TRUE(is_input_extension(input.extension));
      EXPECT_EQ(mime_of_extension(input.extension), input.mime);
      if constexpr (std::remove_cvref_t<decltype(row)>::kHasEncoder) {
        EXPECT_EQ(saver_of(input.extension), row.saver);
      } else {
        EXPECT_EQ(saver_of(input.extension), std::nullopt);
      }
    }
  });
  EXPECT_EQ(static_cast<std::size_t>(inputs), input_extensions().size());
  for (const char* other : {"tif", "JPG", "", "jpeg2000", "heics"}) {
    EXPECT_FALSE(is_input_extension(other)) << other;
    EXPECT_EQ(mime_of_extension(other), std::nullopt) << other;
  }
}

// What the interface's generated module is made of: settings keys and the records' defaults.
TEST(FormatTable, OutputFormatsNameTheirSettingsKeyAndDefaults) {
  EXPECT_EQ(settings_key_of("jpg"), "jpg_option");
  EXPECT_EQ(settings_key_of("jpeg"), "jpg_option");
  EXPECT_EQ(settings_key_of("jp2"), "jp2k_option");
  EXPECT_EQ(settings_key_of("heic"), "");
  EXPECT_EQ(settings_key_of("svg"), "");
  EXPECT_TRUE(is_plan_prefix("jp2kOption"));
  EXPECT_FALSE(is_plan_prefix("jp2Option"));
  EXPECT_FALSE(is_plan_prefix("jpg_option"));

  const auto tiff = default_option_entries("tiff");
  ASSERT_EQ(tiff.size(), infra::json::field_count<TiffOption>);
  EXPECT_EQ(tiff.front().key, "compression");
  EXPECT_EQ(tiff.back().key, "keep");
  EXPECT_EQ(tiff.back().value, "");  // unlike every other format's "none"
  const auto gif = default_option_entries("gif");
  ASSERT_GE(gif.size(), 4u);
  EXPECT_EQ(gif[3].key, "interframe_maxerror");
  EXPECT_EQ(gif[3].args_type, "int");
  EXPECT_EQ(gif[3].value, "32");
  EXPECT_TRUE(default_option_entries("bmp").empty());
}

// The facts that the naming, the loaders, the colour step and the local files read by extension
// or output name, in every letter case and spelling that reaches them.
TEST(FormatTable, ExtensionsAndSpellingsFindTheirFormatsFacts) {
  struct Case {
    std::string_view extension;
    std::string_view canonical;
    bool paged;
    std::optional<std::string_view> content_type;
  };
  const Case cases[] = {
      {"JPEG", "jpg", false, std::nullopt},  // content types are looked up lower case
      {"jpeg", "jpg", false, "image/jpeg"},    {"Tif", "tiff", true, std::nullopt},
      {"tif", "tiff", true, "image/tiff"},     {"heic", "heic", true, "image/heic"},
      {"HEIF", "heif", true, std::nullopt},    {"jp2", "jp2", false, "image/jp2"},
      {"pdf", "pdf", true, "application/pdf"}, {"svg", "svg", false, "image/svg+xml"},
      {"v", "v", false, std::nullopt},         {"", "", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.extension));
    EXPECT_EQ(canonical_extension(c.extension), c.canonical);
    EXPECT_EQ(loader_takes_pages(c.extension), c.paged);
    EXPECT_EQ(content_type_of_extension(c.extension), c.content_type);
  }
  // Saver facts go by output name or alias, never by a mere spelling.
  EXPECT_TRUE(holds_cmyk("jpeg"));
  EXPECT_TRUE(holds_cmyk("tiff"));
  EXPECT_FALSE(holds_cmyk("tif"));
  EXPECT_FALSE(writes_profile("jp2"));
  EXPECT_TRUE(writes_profile("svg"));
  EXPECT_TRUE(keeps_16_bits("jxl"));
  EXPECT_FALSE(keeps_16_bits("png"));
  EXPECT_TRUE(profile_without_keep("webp"));
}

// The frames, alpha and depth facts that the plan, the cut-out, the compare view and the colour
// step read by name, for names that reach them: aliases, spellings, rows without an encoder.
TEST(FormatTable, FramesAlphaAndDepthFollowTheRows) {
  struct Case {
    std::string_view name;
    bool animates;
    bool frames_of_animation;  // of a still TIFF with pages: the GIF saver reads them all
    bool frames_of_tiff;
    bool alpha;
    bool decoded;
  };
  const Case cases[] = {
      {"webp", true, true, false, true, true},    {"gif", true, true, true, false, true},
      {"jpeg", false, false, false, false, true}, {"JPG", false, false, false, true, true},
      {"bmp", false, false, false, false, true},  {"svg", false, false, false, true, true},
      {"heic", false, false, false, true, false}, {"tif", false, false, false, true, false},
      {"avif", false, false, false, true, true},  {"v", false, false, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(animates(c.name), c.animates);
    EXPECT_EQ(saver_reads_frames(c.name, "webp", true), c.frames_of_animation);
    EXPECT_EQ(saver_reads_frames(c.name, "tiff", false), c.frames_of_tiff);
    EXPECT_EQ(holds_alpha(c.name), c.alpha);
    EXPECT_EQ(web_view_decodes(c.name), c.decoded);
  }
  EXPECT_FALSE(saver_reads_frames("gif", "png", true));  // a loader without pages

  AppConfig settings = build_default_config();
  EXPECT_EQ(output_depth(settings, "png"), 8);
  EXPECT_EQ(output_depth(settings, "tiff"), 16);
  EXPECT_EQ(output_depth(settings, "heic"), 8);
  settings.png_option = PngOption{};
  settings.png_option->bitdepth = 16;
  settings.png_option->palette = false;
  settings.heif_option = HeifOption{};
  settings.heif_option->bitdepth = 10;
  EXPECT_EQ(output_depth(settings, "png"), 16);
  EXPECT_EQ(output_depth(settings, "heif"), 16);
  EXPECT_EQ(output_depth(settings, "avif"), 8);
  EXPECT_TRUE(clips_16_bits("gif"));
  EXPECT_FALSE(clips_16_bits("webp"));
}

// The target-size search's palette step and the metadata stripped after a save follow the
// records the settings hold, for the rows that have them.
TEST(FormatTable, PaletteStepAndStrippingFollowTheRecords) {
  AppConfig settings;  // no record: the defaults
  EXPECT_EQ(palette_bits(settings, "gif"), GifOption{}.bitdepth);
  settings.gif_option = GifOption{};
  settings.gif_option->bitdepth = 5;
  EXPECT_EQ(palette_bits(settings, "gif"), 5);
  for (const auto* none : {"png", "webp", "jpeg", "GIF", "bmp", "v"})
    EXPECT_EQ(palette_bits(settings, none), std::nullopt) << none;

  EXPECT_TRUE(strips_metadata_after_saving(settings, "webp"));
  settings.webp_option = WebpOption{};
  settings.webp_option->keep = "all";
  EXPECT_FALSE(strips_metadata_after_saving(settings, "webp"));
  settings.webp_option->keep = "none";
  EXPECT_TRUE(strips_metadata_after_saving(settings, "webp"));
  for (const auto* other : {"jpg", "png", "gif", "WEBP", "svg", "v"})
    EXPECT_FALSE(strips_metadata_after_saving(settings, other)) << other;
}

}  // namespace
}  // namespace glimmerfold::infra::config
