#pragma once
// Argument vectors of every vips command line the system runs: the nine savers, the thumbnail,
// and the fixed single operations. Each vector starts with the operation name; the builders only
// build, and every option of a saver goes on the line only when the installed build's help text
// names it, so one set of settings works with older and newer vips builds.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/config/app_config.hpp"
#include "infra/config/encoder_options.hpp"
#include "infra/config/plan.hpp"

namespace glimmerfold::infra::vips {

using Args = std::vector<std::string>;
using Path = std::filesystem::path;

// Whether the input's loader (by its extension) takes "n", pages or frames: GIF, WebP, TIFF,
// HEIF, AVIF, PDF; the others fail on "[n=-1]".
bool loader_takes_pages(const Path& p);

// A number as vips reads it: decimal, the shortest form that reads back to the same value,
// never in exponent notation, no fraction part when whole (32.0 is "32", 0.5 is "0.5").
std::string format_number(double value);

// The saver operation of an output format name ("jpg" and "jpeg" "jpegsave", "heic" "heifsave"
// ...), compared exactly; none for an unknown name.
std::optional<std::string> saver_operation_name(std::string_view format);

// The `q` of the effective encoder record of a format; none for "gif", "heic" and other names.
std::optional<std::int32_t> quality_for_format(const config::AppConfig& settings,
                                               std::string_view format);

// The saver of `format` (exact lower-case name: jpeg, jpg, png, webp, gif, tiff, avif, heif,
// jxl, jp2) with the effective record of the settings; none for any other name. An SVG input is
// rendered at the settings' svg_dpi.
// A JPEG XL save line whose effort is above 7, with the effort lowered to 7, and the effort it
// had. Debian's libjxl 0.7 aborts on an internal assertion at the highest efforts on some images;
// a save it aborted is tried once more this way. None for any other line.
struct JxlRetry {
  Args args;
  int effort = 0;
};
inline constexpr int kJxlRetryEffort = 7;
std::optional<JxlRetry> jxl_retry_args(const Args& failed);

std::optional<Args> build_vips_save_args(const config::AppConfig& settings, std::string_view format,
                                         const Path& in, const Path& out, std::string_view help,
                                         bool animated);

Args build_jpegsave_args(const config::JpgOption& o, const Path& in, const Path& out,
                         std::string_view help);
Args build_pngsave_args(const config::PngOption& o, const Path& in, const Path& out,
                        std::string_view help);
// Reads all frames of the input when `animated` is set.
Args build_webpsave_args(const config::WebpOption& o, const Path& in, const Path& out,
                         std::string_view help, bool animated);
// Reads all frames of inputs whose loader has pages or frames (GIF, WebP, TIFF, HEIF, AVIF,
// PDF); other loaders refuse the "n" option.
Args build_gifsave_args(const config::GifOption& o, const Path& in, const Path& out,
                        std::string_view help);
Args build_tiffsave_args(const config::TiffOption& o, const Path& in, const Path& out,
                         std::string_view help);
// AVIF and HEIF share "heifsave".
Args build_heifsave_args(const config::AvifOption& o, const Path& in, const Path& out,
                         std::string_view help);
Args build_heif_option_save_args(const config::HeifOption& o, const Path& in, const Path& out,
                                 std::string_view help);
// Leaves "distance" out when Q is written: older builds let distance override the quality.
Args build_jxlsave_args(const config::JxlOption& o, const Path& in, const Path& out,
                        std::string_view help);
Args build_jp2ksave_args(const config::Jp2kOption& o, const Path& in, const Path& out,
                         std::string_view help);

// The input text with "[dpi=N]" when dpi is not 0.
std::string input_with_dpi(const Path& in, std::uint32_t dpi);

struct ThumbnailOptions {
  std::string help_text{};  // help of "thumbnail"
  std::uint32_t svg_dpi = 0;
  bool linear = false;  // resize in linear light, when the build offers it
};

// One resized output for `size`; none when the size has neither side. `gif_frames` and
// `webp_frames` ask for all frames of the input.
std::optional<Args> build_thumbnail_args(const Path& in, const Path& out,
                                         const config::SizeSpec& size, bool gif_frames,
                                         bool webp_frames, const ThumbnailOptions& options);

// Whether a size is cut to its box: it has a height and a strategy that crops (not "none").
bool size_crops(const config::SizeSpec& size);

// The pages of an animation held as one strip: each page's width and height, and their count.
struct PageGeometry {
  std::uint32_t width = 0;
  std::uint32_t page_height = 0;
  std::uint32_t pages = 1;
  bool operator==(const PageGeometry&) const = default;
};

// The pages of the image whose header this is: a strip (a lossless intermediate) has its page
// height; a file read alone shows its first page and counts the others. None for a still.
struct HeaderFields;
std::optional<PageGeometry> animation_pages(const HeaderFields& header);

// vips cuts a strip of pages as one picture, which leaves one page from its middle; so an
// animation's cropped size is made in two steps. First every page is resized, as one strip, to
// the smallest size that covers the size's box at the page's own aspect ratio.
Args build_cover_thumbnail_args(const Path& in, const Path& out, const config::SizeSpec& size,
                                const PageGeometry& source, const ThumbnailOptions& options);

// Then every page of the resized strip `in` is cut to the box around its centre, into `out` with
// the box's page height. Pages too wide lose columns in one cut down the strip; pages too tall
// lose rows with the pages laid side by side, which needs the strip turned on its side (a
// transpose) so that "grid" can lay the pages out and back. The intermediates are named from
// `work_stem` and listed for the caller to delete. Every page gets the same window: a window
// chosen by attention or entropy for each frame would make the frames jump.
struct PageCrop {
  std::vector<Args> commands;
  std::vector<Path> work_files;
};
PageCrop build_page_crop_args(const Path& in, const Path& out, const config::SizeSpec& size,
                              const PageGeometry& resized, const Path& work_stem);

Args build_autorot_args(const Path& in, const Path& out);
Args build_sharpen_args(const Path& in, const Path& out);
// With `frames`, every page or frame of an input whose loader has them.
Args build_copy_args(const Path& in, const Path& out, std::uint32_t svg_dpi, bool frames = false);
Args build_resize_args(const Path& in, const Path& out, double scale);
// Into `space` ("srgb", "b-w"), which also scales 16-bit samples to 8 bits; `frames` reads all
// frames of an animation.
Args build_colourspace_args(const Path& in, const Path& out, std::string_view space = "srgb",
                            bool frames = false);
// To sRGB through the embedded profile (vips' own fallback for CMYK without one), at `depth` bits.
Args build_icc_srgb_args(const Path& in, const Path& out, int depth, bool frames);
Args build_bandjoin_const_args(const Path& in, const Path& out);
// Multiplies the last band by min(opacity, 100) / 100 and keeps the others.
Args build_linear_args(const Path& in, const Path& out, std::uint32_t bands,
                       std::uint32_t opacity_percent);
Args build_gravity_args(const Path& in, const Path& out, std::string_view direction,
                        std::uint32_t width, std::uint32_t height);
Args build_replicate_args(const Path& in, const Path& out, std::uint32_t count);
Args build_composite2_args(const Path& base, const Path& overlay, const Path& out, bool all_frames);
Args build_scale_thumbnail_args(const Path& in, const Path& out, std::uint32_t width);
// The first page of `in` rendered to sRGB and squeezed to `side` × `side` pixels, to be compared
// with another picture made the same way.
Args build_glance_args(const Path& in, const Path& out, std::uint32_t side);

}  // namespace glimmerfold::infra::vips
