#pragma once
// Encoder parameters of the nine output formats, named after the vips save parameters. Each
// record is default-constructed with its format's defaults (the field tables in fields.hpp);
// an empty text leaves the encoder's own default in force.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace glimmerfold::infra::config {

struct AppConfig;

// Sets every field of a record to its format's default, as its field table (fields.hpp) declares:
// each record's constructor calls it. Defined for the records of GLIMMERFOLD_ENCODER_RECORDS
// (app_config.hpp).
template <class R>
void take_format_defaults(R& record);

// JPEG, saved by "jpegsave".
struct JpgOption {
  JpgOption() { take_format_defaults(*this); }
  std::int32_t q{};
  bool interlace{};
  bool optimize_coding{};
  bool trellis_quant{};
  bool overshoot_deringing{};
  bool optimize_scans{};
  std::int32_t quant_table{};
  std::int32_t restart_interval{};
  std::string subsample_mode{};
  std::string keep{};

  bool operator==(const JpgOption&) const = default;
};

// PNG, "pngsave".
struct PngOption {
  PngOption() { take_format_defaults(*this); }
  std::int32_t compression{};
  bool interlace{};
  std::string filter{};
  bool palette{};
  std::int32_t q{};
  double dither{};
  std::int32_t bitdepth{};
  std::int32_t effort{};
  std::string keep{};

  bool operator==(const PngOption&) const = default;
};

// WebP, "webpsave".
struct WebpOption {
  WebpOption() { take_format_defaults(*this); }
  std::int32_t q{};
  std::int32_t alpha_q{};
  bool lossless{};
  bool near_lossless{};
  bool smart_subsample{};
  std::string preset{};
  std::int32_t effort{};
  bool min_size{};
  bool mixed{};
  std::int32_t kmin{};
  std::int32_t kmax{};
  std::string keep{};

  bool operator==(const WebpOption&) const = default;
};

// AVIF and HEIF, both saved by "heifsave": the same fields in the same order, with defaults of
// their own (AVIF leaves compression and encoder empty, HEIF has "hevc" and "auto").
enum class HeifFamily { kAvif, kHeif };

template <HeifFamily Family>
struct HeifSaveOption {
  HeifSaveOption() { take_format_defaults(*this); }
  std::int32_t q{};
  std::int32_t bitdepth{};
  bool lossless{};
  std::string compression{};
  std::int32_t effort{};
  std::string subsample_mode{};
  std::string encoder{};
  std::string keep{};

  bool operator==(const HeifSaveOption&) const = default;
};

using AvifOption = HeifSaveOption<HeifFamily::kAvif>;
using HeifOption = HeifSaveOption<HeifFamily::kHeif>;

// GIF, "gifsave"; reads "interframe-maxerror" and "interpalette-maxerror" too.
struct GifOption {
  GifOption() { take_format_defaults(*this); }
  std::int32_t dither{};
  std::int32_t effort{};
  std::int32_t bitdepth{};
  double interframe_maxerror{};
  bool reuse{};
  double interpalette_maxerror{};
  bool interlace{};
  std::string keep{};

  bool operator==(const GifOption&) const = default;
};

// JPEG 2000, "jp2ksave".
struct Jp2kOption {
  Jp2kOption() { take_format_defaults(*this); }
  std::int32_t tile_width{};
  std::int32_t tile_height{};
  bool lossless{};
  std::int32_t q{};
  std::string subsample_mode{};
  std::string keep{};

  bool operator==(const Jp2kOption&) const = default;
};

// JPEG XL, "jxlsave".
struct JxlOption {
  JxlOption() { take_format_defaults(*this); }
  std::int32_t q{};
  std::int32_t tier{};
  double distance{};
  std::int32_t effort{};
  bool lossless{};
  std::string keep{};

  bool operator==(const JxlOption&) const = default;
};

// TIFF, "tiffsave"; the only one whose `keep` defaults to empty.
struct TiffOption {
  TiffOption() { take_format_defaults(*this); }
  std::string compression{};
  std::int32_t q{};
  std::string predictor{};
  bool tile{};
  std::int32_t tile_width{};
  std::int32_t tile_height{};
  bool pyramid{};
  bool miniswhite{};
  std::int32_t bitdepth{};
  std::string resunit{};
  double xres{};
  double yres{};
  bool bigtiff{};
  bool properties{};
  std::string region_shrink{};
  std::int32_t level{};
  bool lossless{};
  std::string depth{};
  bool subifd{};
  bool premultiply{};
  std::string keep{};

  bool operator==(const TiffOption&) const = default;
};

// The defaults of each format: a new record equal to a default-constructed one.
JpgOption default_jpg_option();
PngOption default_png_option();
WebpOption default_webp_option();
AvifOption default_avif_option();
HeifOption default_heif_option();
GifOption default_gif_option();
Jp2kOption default_jp2k_option();
JxlOption default_jxl_option();
TiffOption default_tiff_option();

// Effective parameters: a copy of the configured record when present, else the defaults.
JpgOption effective_jpg_option(const AppConfig& config);
PngOption effective_png_option(const AppConfig& config);
WebpOption effective_webp_option(const AppConfig& config);
AvifOption effective_avif_option(const AppConfig& config);
HeifOption effective_heif_option(const AppConfig& config);
GifOption effective_gif_option(const AppConfig& config);
Jp2kOption effective_jp2k_option(const AppConfig& config);
JxlOption effective_jxl_option(const AppConfig& config);
TiffOption effective_tiff_option(const AppConfig& config);

// Decimal text of a signed 32-bit integer: "-" before a negative value, no leading zeros.
std::string i32_to_string(std::int32_t value);

}  // namespace glimmerfold::infra::config
