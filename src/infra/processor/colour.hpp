#pragma once
// The colour step before encoding: what a source's pixels are (profile, CMYK, depth) and the one
// vips command that makes them what an output format shows faithfully. Most sources (8-bit sRGB
// without a profile) need no step, and for JPEG, PNG, WebP and GIF the facts come from the file's
// own bytes, so those files cost no extra process at all.

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string_view>

#include "infra/config/app_config.hpp"
#include "infra/vips/builders.hpp"

namespace glimmerfold::infra::processor {

// What the job needs to know of a source before it encodes or copies it.
struct PixelFacts {
  bool profile = false;       // an embedded ICC profile that does not act as sRGB's
  bool cmyk = false;          // four ink bands
  bool high_depth = false;    // more than 8 bits per sample (integer)
  bool linear_float = false;  // float samples in linear light (scRGB)
  bool metadata = false;      // EXIF, XMP, IPTC or comments
  bool progressive = false;   // a progressive JPEG
  unsigned bands = 3;
};

// Read from the bytes of JPEG, PNG, WebP and GIF files; other files are asked of
// "vipsheader -a" beside `vips`, which a stop request ends. A file that cannot be read (or a
// read that was stopped) gives the facts of plain sRGB.
PixelFacts read_pixel_facts(const std::filesystem::path& vips, const std::filesystem::path& file,
                            std::stop_token cancel);

// Whether an output in `format` written with the settings' encoder record keeps an embedded
// profile (`saver_help`: the help of its saver, which says whether the build knows "keep").
bool output_keeps_profile(const config::AppConfig& settings, std::string_view format,
                          std::string_view saver_help);

// The command that turns `in` into `out` (a lossless intermediate) for an output in `format`,
// or none when the source can be encoded as it is:
// - a profile the output drops, or CMYK the output cannot hold (only JPEG and TIFF can, and only
//   with their profile): transformed to sRGB with the embedded profile (or vips' CMYK fallback);
// - float in linear light: to sRGB;
// - 16-bit samples for an 8-bit PNG or a GIF, whose savers clip them: scaled to 8 bits.
// `all_frames` reads every frame of an animation.
std::optional<vips::Args> colour_step_args(const PixelFacts& facts,
                                           const config::AppConfig& settings,
                                           std::string_view format, std::string_view saver_help,
                                           const std::filesystem::path& in,
                                           const std::filesystem::path& out, bool all_frames);

}  // namespace glimmerfold::infra::processor
