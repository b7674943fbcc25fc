#pragma once
// The one table of the file formats: what the program reads (extensions and their MIME types)
// and what it writes (the output formats with their plan prefix, settings member and vips
// saver), and what its loader and saver can do. The drop walk, the watch folders, the open-files
// dialog, the MIME maps and the local files' content types, the legacy import, the base plan,
// the savers, the colour step, the output naming, the target-size trials and the interface's
// generated contract module all loop over it; adding a format is one row here, its record
// (encoder_options.hpp, fields.hpp, an AppConfig member) and its save line
// (infra/vips/builders.cpp, picked by the record's type).

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "infra/config/app_config.hpp"
#include "infra/config/encoder_options.hpp"

namespace glimmerfold::infra::config {

// A list of at most N entries held in place, so that a row is one constant initializer.
template <class T, std::size_t N>
class ShortList {
 public:
  constexpr ShortList() = default;
  constexpr ShortList(std::initializer_list<T> items) {
    // In a constant initializer more than N entries do not compile.
    for (const T& item : items) items_[size_++] = item;
  }
  constexpr const T* begin() const { return items_.data(); }
  constexpr const T* end() const { return items_.data() + size_; }
  constexpr std::size_t size() const { return size_; }

 private:
  std::array<T, N> items_{};
  std::size_t size_ = 0;
};

// One extension the program takes in (lower case, as a file name carries it in any case) and
// the MIME type that the interface and the watch folders send with it.
struct InputType {
  std::string_view extension;
  std::string_view mime;
};

// The record of a type that is read but never written: it has no settings and no saver.
struct NoEncoder {};

template <class R>
struct FormatRow {
  using Record = R;
  static constexpr bool kHasEncoder = !std::is_same_v<R, NoEncoder>;

  std::string_view name;                     // the output format, as the `target` setting names it
  ShortList<std::string_view, 2> aliases{};  // further names of the same output ("jpeg")
  ShortList<InputType, 2> inputs{};          // the extensions read as this format
  // MIME types that other senders use for it, read as this format too ("image/jpg").
  ShortList<std::string_view, 2> other_mimes{};
  std::string_view plan_prefix{};  // of its plan filters: "jpgOption" + "." + key
  std::optional<R> AppConfig::*settings = nullptr;
  std::string_view saver{};  // the vips save operation
  // The keys of the base plan's filters of this format, in their order; fields of the record
  // that are not listed have no filter there.
  ShortList<std::string_view, 12> plan_keys{};
  // Other spellings of the extension that is the format's name, taken in or not: "a.tif" and
  // "a.tiff" name one file, "a.heic" and "a.heif" do not.
  ShortList<std::string_view, 2> spellings{};
  // Whether the loader takes "[n=-1]" (every page or frame); the others refuse it.
  bool paged_loader = false;
  // Whether the saver keeps 16-bit samples whatever the settings say.
  bool keeps_16_bits = false;
  // Whether the saver writes an ICC profile at all.
  bool writes_profile = true;
  // Whether a vips build older than the "keep" option writes the profile with "strip" too.
  bool profile_without_keep = false;
  // Whether the saver holds CMYK samples (with their profile).
  bool holds_cmyk = false;
};

// In the base plan's order of the format filters. SVG and BMP sources have no encoder and are
// written as PNG when they keep their format; PDF goes to Ghostscript.
inline constexpr std::tuple kFormats{
    FormatRow<JpgOption>{
        .name = "jpg",
        .aliases = {"jpeg"},
        .inputs = {{"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}},
        .other_mimes = {"image/jpg"},
        .plan_prefix = "jpgOption",
        .settings = &AppConfig::jpg_option,
        .saver = "jpegsave",
        .plan_keys = {"q", "interlace", "optimize_coding", "trellis_quant", "overshoot_deringing",
                      "optimize_scans", "quant_table", "keep", "restart_interval",
                      "subsample_mode"},
        .spellings = {"jpeg"},
        .holds_cmyk = true,
    },
    FormatRow<WebpOption>{
        .name = "webp",
        .inputs = {{"webp", "image/webp"}},
        .plan_prefix = "webpOption",
        .settings = &AppConfig::webp_option,
        .saver = "webpsave",
        .plan_keys = {"q", "alpha_q", "lossless", "near_lossless", "smart_subsample", "effort",
                      "min_size", "mixed"},
        .paged_loader = true,
        .profile_without_keep = true,
    },
    FormatRow<PngOption>{
        .name = "png",
        .inputs = {{"png", "image/png"}},
        .plan_prefix = "pngOption",
        .settings = &AppConfig::png_option,
        .saver = "pngsave",
        .plan_keys = {"compression", "interlace", "filter", "palette", "q", "dither", "bitdepth",
                      "effort", "keep"},
    },
    FormatRow<AvifOption>{
        .name = "avif",
        .inputs = {{"avif", "image/avif"}},
        .plan_prefix = "avifOption",
        .settings = &AppConfig::avif_option,
        .saver = "heifsave",
        .plan_keys = {"q", "bitdepth", "lossless", "effort", "subsample_mode", "keep"},
        .paged_loader = true,
    },
    FormatRow<GifOption>{
        .name = "gif",
        .inputs = {{"gif", "image/gif"}},
        .plan_prefix = "gifOption",
        .settings = &AppConfig::gif_option,
        .saver = "gifsave",
        .plan_keys = {"dither", "effort", "bitdepth", "interframe_maxerror", "reuse",
                      "interpalette_maxerror", "interlace", "keep"},
        .paged_loader = true,
        .writes_profile = false,
    },
    // A ".heic" file is read as HEIF and keeps its own MIME type; "heic" names no output.
    FormatRow<HeifOption>{
        .name = "heif",
        .inputs = {{"heif", "image/heif"}, {"heic", "image/heic"}},
        .plan_prefix = "heifOption",
        .settings = &AppConfig::heif_option,
        .saver = "heifsave",
        .plan_keys = {"q", "bitdepth", "lossless", "effort", "subsample_mode", "keep",
                      "compression", "encoder"},
        .paged_loader = true,
    },
    FormatRow<Jp2kOption>{
        .name = "jp2",
        .inputs = {{"jp2", "image/jp2"}},
        .plan_prefix = "jp2kOption",
        .settings = &AppConfig::jp2k_option,
        .saver = "jp2ksave",
        .plan_keys = {"tile_width", "tile_height", "lossless", "q", "subsample_mode", "keep"},
        .keeps_16_bits = true,
        .writes_profile = false,
    },
    FormatRow<JxlOption>{
        .name = "jxl",
        .inputs = {{"jxl", "image/jxl"}},
        .plan_prefix = "jxlOption",
        .settings = &AppConfig::jxl_option,
        .saver = "jxlsave",
        .plan_keys = {"q", "tier", "distance", "effort", "lossless", "keep"},
        .keeps_16_bits = true,
        .profile_without_keep = true,
    },
    // ".tif" is not taken in: neither the drops nor the watch folders ever accepted it; vips
    // reads it, and a local ".tif" file is served as TIFF.
    FormatRow<TiffOption>{
        .name = "tiff",
        .inputs = {{"tiff", "image/tiff"}},
        .plan_prefix = "tiffOption",
        .settings = &AppConfig::tiff_option,
        .saver = "tiffsave",
        .plan_keys = {"q", "tile", "tile_width", "tile_height", "pyramid", "bitdepth", "miniswhite",
                      "xres", "yres"},
        .spellings = {"tif"},
        .paged_loader = true,
        .keeps_16_bits = true,
        .holds_cmyk = true,
    },
    FormatRow<NoEncoder>{.name = "svg", .inputs = {{"svg", "image/svg+xml"}}},
    FormatRow<NoEncoder>{.name = "bmp", .inputs = {{"bmp", "image/bmp"}}},
    FormatRow<NoEncoder>{
        .name = "pdf", .inputs = {{"pdf", "application/pdf"}}, .paged_loader = true},
};

// Calls f with every row, in table order.
template <class F>
constexpr void for_each_format(F&& f) {
  std::apply([&](const auto&... row) { (f(row), ...); }, kFormats);
}

// Calls f with every row that has an encoder record, in table order.
template <class F>
constexpr void for_each_output_format(F&& f) {
  for_each_format([&](const auto& row) {
    if constexpr (std::remove_cvref_t<decltype(row)>::kHasEncoder) f(row);
  });
}

// Whether `name` is the row's name or one of its aliases (compared exactly).
template <class R>
constexpr bool names_output(const FormatRow<R>& row, std::string_view name) {
  if (row.name == name) return true;
  for (auto alias : row.aliases)
    if (alias == name) return true;
  return false;
}

// Calls f with the output format that `name` names (exactly, its name or an alias); false when
// none does.
template <class F>
constexpr bool with_output_format(std::string_view name, F&& f) {
  bool found = false;
  for_each_output_format([&](const auto& row) {
    if (!found && names_output(row, name)) {
      found = true;
      f(row);
    }
  });
  return found;
}

// The effective record of a format: the configured one when present, else its defaults.
template <class R>
R effective_option(const AppConfig& config, const FormatRow<R>& row) {
  return (config.*row.settings).value_or(R{});
}

// Whether a lower-case extension is one the program takes in.
bool is_input_extension(std::string_view lower_extension);
// Every extension taken in, in table order (the open-files dialog's list).
std::vector<std::string_view> input_extensions();
// The content type of a local file by its lower-case extension: the MIME type of an extension
// taken in, or of a further spelling of one ("tif"); none for any other.
std::optional<std::string_view> content_type_of_extension(std::string_view lower_extension);
// The format's own extension for an extension in any letter case: "jpg" for "JPEG", "tiff" for
// "tif"; any other extension lower-cased ("heic" stays "heic").
std::string canonical_extension(std::string_view extension);
// Whether the loader of files with this extension (any letter case) takes "[n=-1]".
bool loader_takes_pages(std::string_view extension);
// The saver facts of an output format by its name or alias (compared exactly); false for any
// other name, and true for writes_profile.
bool keeps_16_bits(std::string_view format);
bool writes_profile(std::string_view format);
bool profile_without_keep(std::string_view format);
bool holds_cmyk(std::string_view format);
// The MIME type of a lower-case extension that the program takes in; none for any other.
std::optional<std::string_view> mime_of_extension(std::string_view lower_extension);
// The output format a source of this MIME type keeps (compared exactly); none for a type
// without an encoder (SVG, BMP, PDF) and for unknown ones.
std::optional<std::string_view> format_of_mime(std::string_view mime);
// The vips saver of an output format name or alias, or of an extension taken in ("heic" too);
// compared exactly; none for anything else.
std::optional<std::string_view> saver_of(std::string_view name);
// Whether `prefix` is the plan filters' prefix of an output format ("jpgOption").
bool is_plan_prefix(std::string_view prefix);
// The settings key of an output format's record ("jpg_option"); empty for any other name.
std::string_view settings_key_of(std::string_view format_name);

}  // namespace glimmerfold::infra::config
