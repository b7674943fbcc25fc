/*
 * Fills the encoder records with the defaults of their field tables and hands out, for a format,
 * either the configured record or a default one. The record constructors in the header call
 * take_format_defaults, whose body sits here because it needs the tables of fields.hpp, which
 * itself includes that header. The effective_ functions return copies, so changing a result leaves
 * AppConfig as it was.
 */
#include "infra/config/encoder_options.hpp"

#include <charconv>
#include <type_traits>

#include "infra/config/app_config.hpp"
#include "infra/config/fields.hpp"

namespace glimmerfold::infra::config {
namespace {

// AvifOption and HeifOption are read alike (the plans name their keys once for both), so their
// keys must stay the same.
constexpr bool avif_and_heif_share_keys() {
  // Comparing the counts first keeps the loop's index valid for both tables.
  if (json::field_count<AvifOption> != json::field_count<HeifOption>) return false;
  for (std::size_t i = 0; i < json::field_count<AvifOption>; ++i) {
    // Keys are compared by position, so the same keys in another order stop the build too.
    if (json::field_key<AvifOption>(i) != json::field_key<HeifOption>(i)) return false;
  }
  return true;
}
static_assert(avif_and_heif_share_keys());

}  // namespace

template <class R>
void take_format_defaults(R& record) {
  json::fill_missing_values(record);
}

// Every record of the settings takes its defaults so; one without a constructor of its own would
// start with empty fields.
#define GLIMMERFOLD_ENCODER_DEFAULTS(Record, key)     \
  template void take_format_defaults(Record& record); \
  static_assert(!std::is_aggregate_v<Record>, #Record " calls take_format_defaults when made");
// Other sources see only the declaration, so a record needs this instantiation to link. The
// assertion works because a class that declares a constructor is no aggregate.
GLIMMERFOLD_ENCODER_RECORDS(GLIMMERFOLD_ENCODER_DEFAULTS)
#undef GLIMMERFOLD_ENCODER_DEFAULTS

JpgOption default_jpg_option() {
  return JpgOption{};
}
PngOption default_png_option() {
  return PngOption{};
}
WebpOption default_webp_option() {
  return WebpOption{};
}
AvifOption default_avif_option() {
  return AvifOption{};
}
HeifOption default_heif_option() {
  return HeifOption{};
}
GifOption default_gif_option() {
  return GifOption{};
}
Jp2kOption default_jp2k_option() {
  return Jp2kOption{};
}
JxlOption default_jxl_option() {
  return JxlOption{};
}
TiffOption default_tiff_option() {
  return TiffOption{};
}

JpgOption effective_jpg_option(const AppConfig& config) {
  // The argument of value_or is evaluated first, so a default record is built even when the
  // configured one is returned.
  return config.jpg_option.value_or(JpgOption{});
}
PngOption effective_png_option(const AppConfig& config) {
  return config.png_option.value_or(PngOption{});
}
WebpOption effective_webp_option(const AppConfig& config) {
  return config.webp_option.value_or(WebpOption{});
}
AvifOption effective_avif_option(const AppConfig& config) {
  return config.avif_option.value_or(AvifOption{});
}
HeifOption effective_heif_option(const AppConfig& config) {
  return config.heif_option.value_or(HeifOption{});
}
GifOption effective_gif_option(const AppConfig& config) {
  return config.gif_option.value_or(GifOption{});
}
Jp2kOption effective_jp2k_option(const AppConfig& config) {
  return config.jp2k_option.value_or(Jp2kOption{});
}
JxlOption effective_jxl_option(const AppConfig& config) {
  return config.jxl_option.value_or(JxlOption{});
}
TiffOption effective_tiff_option(const AppConfig& config) {
  return config.tiff_option.value_or(TiffOption{});
}

std::string i32_to_string(std::int32_t value) {
  // The longest text, "-2147483648", has 11 characters, so to_chars can't run out of room.
  char buf[16];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  // to_chars writes no terminating zero; res.ptr marks the end, which for -40 is buf + 3.
  return std::string(buf, res.ptr);
}

}  // namespace glimmerfold::infra::config
