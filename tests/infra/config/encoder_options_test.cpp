/*
 * Checks the decimal text of 32-bit integers and the encoder settings that apply to each output
 * format. One template carries the lookup check: it is handed a format's optional member of
 * AppConfig, its lookup, its default factory and a small change, and runs the absent case before
 * the present one. Nine calls put every format through the same steps, so a new format needs one
 * more call. The last test pins default strings that differ between formats.
 */
#include "infra/config/encoder_options.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "infra/config/app_config.hpp"

namespace glimmerfold::infra::config {
namespace {

TEST(I32ToString, WritesPlainDecimal) {
  struct Case {
    std::int32_t value;
    std::string expected;
  };
  // The lowest value has no positive counterpart in 32 bits, so a conversion that negates first
  // and then writes digits would overflow on it.
  const Case cases[] = {{0, "0"},
                        {-5, "-5"},
                        {100, "100"},
                        {std::numeric_limits<std::int32_t>::max(), "2147483647"},
                        {std::numeric_limits<std::int32_t>::min(), "-2147483648"}};
  for (const auto& c : cases) EXPECT_EQ(i32_to_string(c.value), c.expected);
}

// For one format: absent gives the defaults, present gives a copy that the caller owns.
template <class R>
void expect_effective_lookup(std::optional<R> AppConfig::*member, R (*effective)(const AppConfig&),
                             R (*make_default)(), void (*change)(R&)) {
  AppConfig config;
  // A new AppConfig holds no record for the format, so the lookup has to supply the defaults
  // itself.
  EXPECT_EQ(effective(config), make_default());
  // The factory and a plainly constructed record must agree, or the defaults would depend on how a
  // record came to be.
  EXPECT_EQ(make_default(), R{});

  R configured = make_default();
  // The change must move the record away from its defaults. Otherwise a lookup that ignored the
  // settings would still pass the comparison below.
  change(configured);
  config.*member = configured;
  R copy = effective(config);
  EXPECT_EQ(copy, configured);
  // Putting the defaults back into the copy makes any sharing visible: the settings and a second
  // lookup must both still show the change.
  copy = make_default();
  EXPECT_EQ(config.*member, configured) << "changing the copy changed the settings";
  EXPECT_EQ(effective(config), configured);
}

TEST(EffectiveOptions, AbsentGivesDefaultsPresentGivesACopy) {
  // The record type is spelled out because a lambda converts to the function pointer parameter
  // only when the type needs no deduction.
  expect_effective_lookup<JpgOption>(&AppConfig::jpg_option, effective_jpg_option,
                                     default_jpg_option, [](JpgOption& o) { o.q = 90; });
  expect_effective_lookup<PngOption>(&AppConfig::png_option, effective_png_option,
                                     default_png_option, [](PngOption& o) { o.dither = 0.5; });
  expect_effective_lookup<WebpOption>(&AppConfig::webp_option, effective_webp_option,
                                      default_webp_option, [](WebpOption& o) { o.keep = "all"; });
  expect_effective_lookup<AvifOption>(&AppConfig::avif_option, effective_avif_option,
                                      default_avif_option,
                                      [](AvifOption& o) { o.encoder = "aom"; });
  expect_effective_lookup<GifOption>(&AppConfig::gif_option, effective_gif_option,
                                     default_gif_option, [](GifOption& o) { o.reuse = false; });
  expect_effective_lookup<HeifOption>(&AppConfig::heif_option, effective_heif_option,
                                      default_heif_option,
                                      [](HeifOption& o) { o.compression = "av1"; });
  expect_effective_lookup<Jp2kOption>(&AppConfig::jp2k_option, effective_jp2k_option,
                                      default_jp2k_option,
                                      [](Jp2kOption& o) { o.tile_width = 512; });
  expect_effective_lookup<JxlOption>(&AppConfig::jxl_option, effective_jxl_option,
                                     default_jxl_option, [](JxlOption& o) { o.distance = 1.5; });
  expect_effective_lookup<TiffOption>(&AppConfig::tiff_option, effective_tiff_option,
                                      default_tiff_option,
                                      [](TiffOption& o) { o.compression = "lzw"; });
}

TEST(EncoderDefaults, DifferWhereTheFormatsDiffer) {
  // These strings are easy to level out by mistake. TIFF has an empty keep where WebP says none,
  // and AVIF leaves compression and encoder empty where HEIF names hevc and auto.
  EXPECT_EQ(default_tiff_option().keep, "");
  EXPECT_EQ(default_webp_option().keep, "none");
  EXPECT_EQ(default_avif_option().compression, "");
  EXPECT_EQ(default_avif_option().encoder, "");
  EXPECT_EQ(default_heif_option().compression, "hevc");
  EXPECT_EQ(default_heif_option().encoder, "auto");
}

}  // namespace
}  // namespace glimmerfold::infra::config
