#pragma once
// The one table of the file formats: what the program reads (extensions and their MIME types)
// and what it writes (the output formats with their plan prefix, settings member, vips saver and
// its options, and the ranges the interface offers), and what its loader and saver can do. The
// drop walk, the watch folders, the open-files dialog, the MIME maps and the local files' content
// types, the legacy import, the base plan, the save lines, the colour step, the cut-out, the
// compare view, the output naming, the target-size trials and the interface's generated contract
// module all loop over it; adding a format is one row here, its saver's options and its other
// facts among the row's columns, and its record (encoder_options.hpp, fields.hpp, an AppConfig
// member).

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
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

// Which frames of its input a saver is given: the first only, every frame of a source that is an
// animation, or every page of any input whose loader has pages (a multi-page TIFF too).
enum class SavedFrames { first, animation, pages };

// The range of a numeric record field that the interface's control offers (inclusive).
struct FieldRange {
  std::string_view key;
  std::int64_t min = 0;
  std::int64_t max = 0;
};

// One option of a saver. The member's type gives its kind: a number is a value option, a
// switch a flag written only when on, a text a value option written only when not empty.
template <class R>
struct SaverOption {
  std::string_view name;  // vips option name, written with "--" in front
  std::variant<std::int32_t R::*, double R::*, bool R::*, std::string R::*> member;
  std::string_view unless{};  // left out when the help also names this option
};

// A save that the saver aborted, tried once more with one numeric option lowered: its name and
// the value it is tried at when it was above that; none (no name) for a saver that is not.
struct SaverRetry {
  std::string_view option;
  std::int32_t at_most = 0;
};

// The most options a saver has (TIFF's).
inline constexpr std::size_t kMaxSaverOptions = 21;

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
  std::string_view saver{};                                     // the vips save operation
  ShortList<SaverOption<R>, kMaxSaverOptions> saver_options{};  // in the order vips gets them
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
  // Which frames the saver writes; an output of a format that keeps more than the first is an
  // animation when its source is one.
  SavedFrames frames = SavedFrames::first;
  // Whether the format has an alpha channel; a cut-out picture goes to PNG when it has none.
  bool holds_alpha = true;
  // Whether the web view decodes files of this format itself (else the compare view shows a
  // stand-in that vips renders).
  bool web_view_decodes = false;
  // Whether the saver clips 16-bit samples where it writes 8 bits (the colour step scales them).
  bool clips_16_bits = false;
  // The sample depth the saver writes with a record, 8 or 16; none: 16 when it keeps 16 bits.
  int (*output_depth)(const R&) = nullptr;
  // The ranges of the numeric fields that the interface offers a control for.
  ShortList<FieldRange, 8> ranges{};
  // The target-size search's palette step: the record's bits per palette entry, which the step
  // lowers, and its dithering, which the step turns on; none for a format without a palette.
  std::int32_t R::*palette_bits = nullptr;
  std::int32_t R::*palette_dither = nullptr;
  // Whether the saver leaves the source's EXIF and XMP in the file although `keep` is "none";
  // they are taken out of its chunks afterwards.
  bool leaves_metadata_at_keep_none = false;
  // The retry of a save that the saver aborted.
  SaverRetry retry{};
};

// AVIF and HEIF records have the same fields, and their saver the same options.
template <class R>
constexpr ShortList<SaverOption<R>, kMaxSaverOptions> heif_saver_options() {
  return {
      {"Q", &R::q},
      {"bitdepth", &R::bitdepth},
      {"lossless", &R::lossless},
      {"compression", &R::compression},
      {"effort", &R::effort},
      {"subsample-mode", &R::subsample_mode},
      {"encoder", &R::encoder},
      {"keep", &R::keep},
  };
}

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
        .saver_options = {{"Q", &JpgOption::q},
                          {"quant-table", &JpgOption::quant_table},
                          {"interlace", &JpgOption::interlace},
                          {"optimize-coding", &JpgOption::optimize_coding},
                          {"trellis-quant", &JpgOption::trellis_quant},
                          {"overshoot-deringing", &JpgOption::overshoot_deringing},
                          {"optimize-scans", &JpgOption::optimize_scans},
                          {"restart-interval", &JpgOption::restart_interval},
                          {"subsample-mode", &JpgOption::subsample_mode},
                          {"keep", &JpgOption::keep}},
        .plan_keys = {"q", "interlace", "optimize_coding", "trellis_quant", "overshoot_deringing",
                      "optimize_scans", "quant_table", "keep", "restart_interval",
                      "subsample_mode"},
        .spellings = {"jpeg"},
        .holds_cmyk = true,
        .holds_alpha = false,
        .web_view_decodes = true,
        .ranges = {{"q", 1, 100}, {"quant_table", 0, 8}, {"restart_interval", 0, 2147483647}},
    },
    FormatRow<WebpOption>{
        .name = "webp",
        .inputs = {{"webp", "image/webp"}},
        .plan_prefix = "webpOption",
        .settings = &AppConfig::webp_option,
        .saver = "webpsave",
        .saver_options = {{"Q", &WebpOption::q},
                          {"lossless", &WebpOption::lossless},
                          {"preset", &WebpOption::preset},
                          {"smart-subsample", &WebpOption::smart_subsample},
                          {"near-lossless", &WebpOption::near_lossless},
                          {"alpha-q", &WebpOption::alpha_q},
                          {"min-size", &WebpOption::min_size},
                          {"kmin", &WebpOption::kmin},
                          {"kmax", &WebpOption::kmax},
                          {"effort", &WebpOption::effort},
                          {"mixed", &WebpOption::mixed},
                          {"keep", &WebpOption::keep}},
        .plan_keys = {"q", "alpha_q", "lossless", "near_lossless", "smart_subsample", "effort",
                      "min_size", "mixed"},
        .paged_loader = true,
        .profile_without_keep = true,
        .frames = SavedFrames::animation,
        .web_view_decodes = true,
        .ranges = {{"q", 1, 100}, {"alpha_q", 0, 100}},
        .leaves_metadata_at_keep_none = true,
    },
    FormatRow<PngOption>{
        .name = "png",
        .inputs = {{"png", "image/png"}},
        .plan_prefix = "pngOption",
        .settings = &AppConfig::png_option,
        .saver = "pngsave",
        .saver_options = {{"compression", &PngOption::compression},
                          {"interlace", &PngOption::interlace},
                          {"filter", &PngOption::filter},
                          {"palette", &PngOption::palette},
                          {"Q", &PngOption::q},
                          {"dither", &PngOption::dither},
                          {"bitdepth", &PngOption::bitdepth},
                          {"effort", &PngOption::effort},
                          {"keep", &PngOption::keep}},
        .plan_keys = {"compression", "interlace", "filter", "palette", "q", "dither", "bitdepth",
                      "effort", "keep"},
        .web_view_decodes = true,
        .clips_16_bits = true,
        // A palette or fewer bits than 8 is written from 8-bit samples.
        .output_depth =
            [](const PngOption& o) {
              return o.bitdepth == 8 || o.palette || (o.bitdepth > 0 && o.bitdepth < 8) ? 8 : 16;
            },
        .ranges = {{"q", 1, 100}, {"compression", 0, 9}, {"dither", 0, 1}, {"bitdepth", 1, 8}},
    },
    FormatRow<AvifOption>{
        .name = "avif",
        .inputs = {{"avif", "image/avif"}},
        .plan_prefix = "avifOption",
        .settings = &AppConfig::avif_option,
        .saver = "heifsave",
        .saver_options = heif_saver_options<AvifOption>(),
        .plan_keys = {"q", "bitdepth", "lossless", "effort", "subsample_mode", "keep"},
        .paged_loader = true,
        .web_view_decodes = true,
        .output_depth = [](const AvifOption& o) { return o.bitdepth > 8 ? 16 : 8; },
        .ranges = {{"q", 1, 100}, {"bitdepth", 1, 16}},
    },
    FormatRow<GifOption>{
        .name = "gif",
        .inputs = {{"gif", "image/gif"}},
        .plan_prefix = "gifOption",
        .settings = &AppConfig::gif_option,
        .saver = "gifsave",
        .saver_options = {{"dither", &GifOption::dither},
                          {"bitdepth", &GifOption::bitdepth},
                          {"effort", &GifOption::effort},
                          {"interframe-maxerror", &GifOption::interframe_maxerror},
                          {"interpalette-maxerror", &GifOption::interpalette_maxerror},
                          {"reuse", &GifOption::reuse},
                          {"interlace", &GifOption::interlace},
                          {"keep", &GifOption::keep}},
        .plan_keys = {"dither", "effort", "bitdepth", "interframe_maxerror", "reuse",
                      "interpalette_maxerror", "interlace", "keep"},
        .paged_loader = true,
        .writes_profile = false,
        .frames = SavedFrames::pages,
        .holds_alpha = false,
        .web_view_decodes = true,
        .clips_16_bits = true,
        .ranges = {{"bitdepth", 1, 8},
                   {"dither", 0, 1},
                   {"interframe_maxerror", 0, 32},
                   {"interpalette_maxerror", 0, 256}},
        .palette_bits = &GifOption::bitdepth,
        .palette_dither = &GifOption::dither,
    },
    // A ".heic" file is read as HEIF and keeps its own MIME type; "heic" names no output.
    FormatRow<HeifOption>{
        .name = "heif",
        .inputs = {{"heif", "image/heif"}, {"heic", "image/heic"}},
        .plan_prefix = "heifOption",
        .settings = &AppConfig::heif_option,
        .saver = "heifsave",
        .saver_options = heif_saver_options<HeifOption>(),
        .plan_keys = {"q", "bitdepth", "lossless", "effort", "subsample_mode", "keep",
                      "compression", "encoder"},
        .paged_loader = true,
        .output_depth = [](const HeifOption& o) { return o.bitdepth > 8 ? 16 : 8; },
        .ranges = {{"q", 1, 100}, {"bitdepth", 1, 16}},
    },
    FormatRow<Jp2kOption>{
        .name = "jp2",
        .inputs = {{"jp2", "image/jp2"}},
        .plan_prefix = "jp2kOption",
        .settings = &AppConfig::jp2k_option,
        .saver = "jp2ksave",
        .saver_options = {{"tile-width", &Jp2kOption::tile_width},
                          {"tile-height", &Jp2kOption::tile_height},
                          {"lossless", &Jp2kOption::lossless},
                          {"Q", &Jp2kOption::q},
                          {"subsample-mode", &Jp2kOption::subsample_mode},
                          {"keep", &Jp2kOption::keep}},
        .plan_keys = {"tile_width", "tile_height", "lossless", "q", "subsample_mode", "keep"},
        .keeps_16_bits = true,
        .writes_profile = false,
        .ranges = {{"q", 1, 100}, {"tile_width", 1, 32768}, {"tile_height", 1, 32768}},
    },
    FormatRow<JxlOption>{
        .name = "jxl",
        .inputs = {{"jxl", "image/jxl"}},
        .plan_prefix = "jxlOption",
        .settings = &AppConfig::jxl_option,
        .saver = "jxlsave",
        .saver_options = {{"tier", &JxlOption::tier},
                          {"distance", &JxlOption::distance, "Q"},
                          {"effort", &JxlOption::effort},
                          {"lossless", &JxlOption::lossless},
                          {"Q", &JxlOption::q},
                          {"keep", &JxlOption::keep}},
        .plan_keys = {"q", "tier", "distance", "effort", "lossless", "keep"},
        .keeps_16_bits = true,
        .profile_without_keep = true,
        .ranges = {{"q", 1, 100}, {"tier", 1, 3}, {"distance", 1, 3}},
        // Debian's libjxl 0.7 aborts on an internal assertion at the highest efforts on some
        // images.
        .retry = {"effort", 7},
    },
    // ".tif" is not taken in: neither the drops nor the watch folders ever accepted it; vips
    // reads it, and a local ".tif" file is served as TIFF.
    FormatRow<TiffOption>{
        .name = "tiff",
        .inputs = {{"tiff", "image/tiff"}},
        .plan_prefix = "tiffOption",
        .settings = &AppConfig::tiff_option,
        .saver = "tiffsave",
        .saver_options = {{"compression", &TiffOption::compression},
                          {"Q", &TiffOption::q},
                          {"predictor", &TiffOption::predictor},
                          {"tile", &TiffOption::tile},
                          {"tile-width", &TiffOption::tile_width},
                          {"tile-height", &TiffOption::tile_height},
                          {"pyramid", &TiffOption::pyramid},
                          {"miniswhite", &TiffOption::miniswhite},
                          {"bitdepth", &TiffOption::bitdepth},
                          {"resunit", &TiffOption::resunit},
                          {"xres", &TiffOption::xres},
                          {"yres", &TiffOption::yres},
                          {"bigtiff", &TiffOption::bigtiff},
                          {"properties", &TiffOption::properties},
                          {"region-shrink", &TiffOption::region_shrink},
                          {"level", &TiffOption::level},
                          {"lossless", &TiffOption::lossless},
                          {"depth", &TiffOption::depth},
                          {"subifd", &TiffOption::subifd},
                          {"premultiply", &TiffOption::premultiply},
                          {"keep", &TiffOption::keep}},
        .plan_keys = {"q", "tile", "tile_width", "tile_height", "pyramid", "bitdepth", "miniswhite",
                      "xres", "yres"},
        .spellings = {"tif"},
        .paged_loader = true,
        .keeps_16_bits = true,
        .holds_cmyk = true,
        // A scanned document's pages stay one file.
        .frames = SavedFrames::pages,
        .ranges = {{"q", 1, 100},
                   {"tile_width", 1, 32768},
                   {"tile_height", 1, 32768},
                   {"bitdepth", 1, 8},
                   {"xres", 1, 10},
                   {"yres", 1, 10}},
    },
    FormatRow<NoEncoder>{
        .name = "svg", .inputs = {{"svg", "image/svg+xml"}}, .web_view_decodes = true},
    FormatRow<NoEncoder>{.name = "bmp",
                         .inputs = {{"bmp", "image/bmp"}},
                         .holds_alpha = false,
                         .web_view_decodes = true},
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

// The bits per palette entry of the effective record of `format` (by name or alias, compared
// exactly) when the target-size search has a palette step for it; none for any other name.
std::optional<std::int32_t> palette_bits(const AppConfig& settings, std::string_view format);
// Whether an output of `format` written with the settings' record is to be stripped of its
// EXIF and XMP afterwards (its saver leaves them at "keep" "none"); false for any other name.
bool strips_metadata_after_saving(const AppConfig& settings, std::string_view format);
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
// Whether the output format (by name or alias, compared exactly) writes more than the first frame
// of an animated source.
bool animates(std::string_view format);
// Whether the output format (by name or alias, compared exactly) writes every page of an input
// whose loader has pages, a multi-page TIFF's too.
bool holds_pages(std::string_view format);
// Whether the saver of `format` is given every frame of `input`: of an animation (`animated`),
// or every page of an input whose loader has pages, as the format's row says; false for any
// other name.
bool saver_reads_frames(std::string_view format, std::string_view input_extension, bool animated);
// Whether the saver clips 16-bit samples that it writes at 8 bits; false for any other name.
bool clips_16_bits(std::string_view format);
// The sample depth, 8 or 16, that the saver of `format` writes with the settings' record; 8 for
// any other name.
int output_depth(const AppConfig& settings, std::string_view format);
// Whether a format holds an alpha channel, by any row's name or alias (compared exactly); true
// for names of no row.
bool holds_alpha(std::string_view format);
// Whether the web view decodes files of this extension (any letter case) itself.
bool web_view_decodes(std::string_view extension);
// The MIME type of a lower-case extension that the program takes in; none for any other.
std::optional<std::string_view> mime_of_extension(std::string_view lower_extension);
// The output format a source of this MIME type keeps (compared exactly); none for a type
// without an encoder (SVG, BMP, PDF) and for unknown ones.
std::optional<std::string_view> format_of_mime(std::string_view mime);
// The vips saver of an output format name or alias, or of an extension taken in ("heic" too);
// compared exactly; none for anything else.
std::optional<std::string_view> saver_of(std::string_view name);
// The retry of the saver of a vips operation ("jxlsave", compared exactly) and the output format
// of the first row that names it ("jxl"); none for a saver that is not retried and for any other
// name.
struct FormatRetry {
  std::string_view format;
  SaverRetry retry;
};
std::optional<FormatRetry> retry_of_saver(std::string_view saver);
// Whether `prefix` is the plan filters' prefix of an output format ("jpgOption").
bool is_plan_prefix(std::string_view prefix);
// The settings key of an output format's record ("jpg_option"); empty for any other name.
std::string_view settings_key_of(std::string_view format_name);

}  // namespace glimmerfold::infra::config
