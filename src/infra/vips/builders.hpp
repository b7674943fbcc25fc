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
#include <type_traits>
#include <variant>
#include <vector>

#include "infra/config/app_config.hpp"
#include "infra/config/encoder_options.hpp"
#include "infra/config/format_table.hpp"
#include "infra/config/plan.hpp"

namespace glimmerfold::infra::vips {

using Args = std::vector<std::string>;
using Path = std::filesystem::path;

// Whether the input's loader (by its extension) takes "n", pages or frames: GIF, WebP, TIFF,
// HEIF, AVIF, PDF; the others fail on "[n=-1]".
bool loader_takes_pages(const Path& p);

// Whether the saver of `format` is given every frame of `in` (the format table's rule: of an
// animation, or of any input whose loader has pages).
bool saver_reads_frames(std::string_view format, const Path& in, bool animated);

// A number as vips reads it: decimal, the shortest form that reads back to the same value,
// never in exponent notation, no fraction part when whole (32.0 is "32", 0.5 is "0.5").
std::string format_number(double value);

// The saver operation of an output format name ("jpg" and "jpeg" "jpegsave", "heic" "heifsave"
// ...), compared exactly; none for an unknown name.
std::optional<std::string> saver_operation_name(std::string_view format);

// The `q` of the effective encoder record of a format; none for "gif", "heic" and other names.
std::optional<std::int32_t> quality_for_format(const config::AppConfig& settings,
                                               std::string_view format);

// A save line that its saver aborted, made for one more try as the format table's row of that
// saver says (`retry`): with the row's option lowered to the row's value, and the value it had.
// None for a line whose saver is not retried, or whose option is absent or not above that value.
struct SaveRetry {
  Args args;
  std::string_view format;  // of the row ("jxl")
  std::string_view option;  // "effort"
  std::int32_t from = 0;
  std::int32_t to = 0;
};
std::optional<SaveRetry> save_retry_args(const Args& failed);
// The warning logged before the retry: "jxl save failed at effort 9, retrying at effort 7: "
// and the failure's text.
std::string save_retry_warning(const SaveRetry& retry, std::string_view failure);

// What the installed saver can be told of metadata, by its help text: newer builds take the
// metadata to keep by name ("keep"), older ones (vips 8.14) can only drop all of it ("strip");
// a build that names neither writes whatever the image carries.
enum class MetadataControl { none, strip, keep };
MetadataControl metadata_control(std::string_view saver_help);
// Whether a save line can drop the metadata: what the save with `keep` "none" and the
// target-size search's metadata step rely on.
bool saver_drops_metadata(std::string_view saver_help);
// Whether the save line itself leaves out every metadata group that `keep` does not name; else
// the saver writes them all and they are taken out of the file afterwards.
bool saver_applies_keep(std::string_view saver_help, std::string_view keep);
// Whether `keep` keeps the ICC profile: "all", the empty text (the saver's default, which writes
// all it has) and a list that names "icc".
bool keep_names_profile(std::string_view keep);
// Whether the save line of `format` leaves out all metadata for `keep`: "none" on a build that can
// only strip, and there also any choice without the profile for a format whose profile can be
// left out only at the save (HEIF, AVIF); the groups such a choice names are copied into the
// file afterwards.
bool save_strips_metadata(std::string_view format, std::string_view saver_help,
                          std::string_view keep);

// The save line of `format` (an output format's name or alias, compared exactly) with the
// effective record of the settings; none for any other name. An SVG input is rendered at the
// settings' svg_dpi.
std::optional<Args> build_vips_save_args(const config::AppConfig& settings, std::string_view format,
                                         const Path& in, const Path& out, std::string_view help,
                                         bool animated);

namespace detail {
// The pieces of a save line, for build_save_args.
bool help_names(std::string_view help, std::string_view option);
std::string save_input(const Path& in, bool frames);
void add_save_option(std::string_view help, std::string_view name, bool on, Args& args);
void add_save_option(std::string_view help, std::string_view name, std::int32_t value, Args& args);
void add_save_option(std::string_view help, std::string_view name, double value, Args& args);
void add_save_option(std::string_view help, std::string_view name, const std::string& value,
                     Args& args);
}  // namespace detail

// The save line of a format's record: the saver of the format table's row for that record type
// with the row's parameters in the saver's order, reading every frame of `in` when the row's saver
// takes them (`animated`: the source is an animation). A number goes on as a value, a switch only
// when on, a text only when not empty, and "keep" as the build's metadata option allows; the option
// that a row lists `unless` another is left out when the help names that other ("distance" when
// JPEG XL's Q is written: older builds let distance override the quality).
template <class R>
Args build_save_args(const R& record, const Path& in, const Path& out, std::string_view help,
                     bool animated = false) {
  Args args;
  config::for_each_output_format([&](const auto& row) {
    if constexpr (std::is_same_v<typename std::remove_cvref_t<decltype(row)>::Record, R>) {
      args = {std::string(row.saver),
              detail::save_input(in, saver_reads_frames(row.name, in, animated)), out.string()};
      config::for_each_saver_param(row, [&](const auto& p) {
        if (!p.unless.empty() && detail::help_names(help, p.unless)) return;
        config::visit_member(
            p, [&](auto member) { detail::add_save_option(help, p.option, record.*member, args); });
      });
    }
  });
  return args;
}

// The input text with "[dpi=N]" when dpi is not 0.
std::string input_with_dpi(const Path& in, std::uint32_t dpi);

struct ThumbnailOptions {
  std::string help_text{};  // help of "thumbnail"
  std::uint32_t svg_dpi = 0;
  bool linear = false;  // resize in linear light, when the build offers it
  // The input's pixels already stand as they are shown: an orientation tag they still carry is
  // not applied a second time.
  bool pixels_upright = false;
};

// The largest side vips resizes to: the side a size leaves open.
inline constexpr std::uint32_t kOpenSide = 10000000;

// One resized output for `size`, the picture as shown (turned by its orientation): a width
// alone is that width and a height alone that height, the other side following the picture;
// both sides are a box, cropped to fill it when the strategy crops. None when the size has
// neither side. `frames` asks for all frames of the input.
std::optional<Args> build_thumbnail_args(const Path& in, const Path& out,
                                         const config::SizeSpec& size, bool frames,
                                         const ThumbnailOptions& options);

// Whether a size is cut to its box: it has both sides and a strategy that crops (not "none").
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
