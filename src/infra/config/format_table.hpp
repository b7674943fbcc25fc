#pragma once
// The one table of the file formats: what the program reads (extensions and their MIME types)
// and what it writes (the output formats with their plan prefix, settings member, vips saver and
// one line per encoder parameter), and what its loader and saver can do. The drop walk, the watch
// folders, the open-files dialog, the MIME maps and the local files' content types, the legacy
// import, the base plan, the save lines, the settings field tables of the encoder records, the
// colour step, the cut-out, the compare view, the output naming, the target-size trials and the
// interface's generated contract module all loop over it. A new parameter is its record's member
// and its line here (and its label in the interface, where it is offered); a new format is its
// row here, its record (encoder_options.hpp, GLIMMERFOLD_ENCODER_RECORDS) and its labels.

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

// How the format tab offers a parameter: no control, a slider or a number box over its range, a
// select of its choices, the metadata choice, or a checkbox.
enum class Control : std::uint8_t { none, slider, number, select, metadata, checkbox };

// The default of a parameter, of its member's type (a text's as a literal).
template <class M>
struct ParamDefault {
  using type = M;
};
template <>
struct ParamDefault<std::string> {
  using type = std::string_view;
};

// One encoder parameter, declared once: its settings and plan key, the saver option it feeds, the
// record member it fills with its default, where the saver and the base plan take it, and how the
// interface offers it. The settings field table, the save line, the base plan's filters and the
// interface's controls are all read from these lines. The member's type gives its kind: a number
// is a value option, a switch a flag written only when on, a text a value option written only
// when not empty.
template <class R>
struct EncoderParam {
  std::string_view key;     // of the settings record and of the plan filter ("quant_table")
  std::string_view option;  // of vips, written with "--" in front ("quant-table")
  std::variant<std::int32_t R::*, double R::*, bool R::*, std::string R::*> member;
  std::variant<std::int32_t, double, bool, std::string_view>
      fallback;         // its alternative is the member's
  int saver_place = 0;  // its place among the saver's options, from 1
  int plan_place = 0;   // its place among the format's filters of the base plan, from 1; 0: none
  Control control = Control::none;
  // Never drawn, but a plan built in the interface carries its default.
  bool hidden = false;
  std::int64_t min = 0;  // the range that a slider or number box offers (inclusive)
  std::int64_t max = 0;
  ShortList<std::string_view, 6> choices{};  // that a select offers
  std::string_view unless{};  // left out when the saver's help also names this option
  std::string_view alias{};   // a second settings key read as this parameter

  constexpr EncoderParam saver(int place) const {
    return with([&](auto& p) { p.saver_place = place; });
  }
  constexpr EncoderParam plan(int place) const {
    return with([&](auto& p) { p.plan_place = place; });
  }
  constexpr EncoderParam slider(std::int64_t lo, std::int64_t hi) const {
    return with([&](auto& p) {
      p.control = Control::slider;
      p.min = lo;
      p.max = hi;
    });
  }
  constexpr EncoderParam number(std::int64_t lo, std::int64_t hi) const {
    return with([&](auto& p) {
      p.control = Control::number;
      p.min = lo;
      p.max = hi;
    });
  }
  constexpr EncoderParam select(ShortList<std::string_view, 6> values) const {
    return with([&](auto& p) {
      p.control = Control::select;
      p.choices = values;
    });
  }
  constexpr EncoderParam metadata() const {
    return with([](auto& p) { p.control = Control::metadata; });
  }
  constexpr EncoderParam checkbox() const {
    return with([](auto& p) { p.control = Control::checkbox; });
  }
  constexpr EncoderParam hide() const {
    return with([](auto& p) { p.hidden = true; });
  }
  constexpr EncoderParam unless_named(std::string_view other) const {
    return with([&](auto& p) { p.unless = other; });
  }
  constexpr EncoderParam also_read_as(std::string_view key) const {
    return with([&](auto& p) { p.alias = key; });
  }
  constexpr bool ranged() const { return control == Control::slider || control == Control::number; }

 private:
  template <class F>
  constexpr EncoderParam with(F change) const {
    EncoderParam copy = *this;
    change(copy);
    return copy;
  }
};

// A parameter line: `key` fills `member`, feeds the saver's `option` and defaults to `fallback`.
template <class R, class M>
constexpr EncoderParam<R> param(std::string_view key, std::string_view option, M R::*member,
                                std::type_identity_t<typename ParamDefault<M>::type> fallback) {
  using Default = typename ParamDefault<M>::type;
  return EncoderParam<R>{
      .key = key,
      .option = option,
      .member = member,
      .fallback = decltype(EncoderParam<R>::fallback)(std::in_place_type<Default>, fallback)};
}

// A save that the saver aborted, tried once more with one numeric option lowered: its name and
// the value it is tried at when it was above that; none (no name) for a saver that is not.
struct SaverRetry {
  std::string_view option;
  std::int32_t at_most = 0;
};

// The most parameters a format has (TIFF's).
inline constexpr std::size_t kMaxParams = 21;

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
  std::string_view record{};  // the record's name, as the settings' errors say it ("JpgOption")
  std::string_view saver{};   // the vips save operation
  // Its parameters, one line each, in the record's order, which is the settings file's. The saver
  // gets the lines with a saver place first, by their places, then the others in line order.
  ShortList<EncoderParam<R>, kMaxParams> params{};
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
  // Whether the profile can be left out only at the save: exiftool neither writes one into such a
  // file nor takes it out without breaking the file's offsets.
  bool profile_only_at_save = false;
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

inline constexpr ShortList<std::string_view, 6> kSubsampleModes{"off", "on", "auto"};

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
        .record = "JpgOption",
        .saver = "jpegsave",
        .params =
            {
                param("q", "Q", &JpgOption::q, 75).saver(1).plan(1).slider(1, 100),
                param("interlace", "interlace", &JpgOption::interlace, false).plan(2).checkbox(),
                param("optimize_coding", "optimize-coding", &JpgOption::optimize_coding, true)
                    .plan(3)
                    .checkbox(),
                param("trellis_quant", "trellis-quant", &JpgOption::trellis_quant, false)
                    .plan(4)
                    .checkbox(),
                param("overshoot_deringing", "overshoot-deringing", &JpgOption::overshoot_deringing,
                      false)
                    .plan(5)
                    .checkbox(),
                param("optimize_scans", "optimize-scans", &JpgOption::optimize_scans, false)
                    .plan(6)
                    .checkbox(),
                param("quant_table", "quant-table", &JpgOption::quant_table, 3)
                    .saver(2)
                    .plan(7)
                    .slider(0, 8),
                param("restart_interval", "restart-interval", &JpgOption::restart_interval, 16)
                    .plan(9)
                    .number(0, 2147483647),
                param("subsample_mode", "subsample-mode", &JpgOption::subsample_mode, "off")
                    .plan(10)
                    .select(kSubsampleModes),
                param("keep", "keep", &JpgOption::keep, "none").plan(8).metadata(),
            },
        .spellings = {"jpeg"},
        .holds_cmyk = true,
        .holds_alpha = false,
        .web_view_decodes = true,
    },
    FormatRow<WebpOption>{
        .name = "webp",
        .inputs = {{"webp", "image/webp"}},
        .plan_prefix = "webpOption",
        .settings = &AppConfig::webp_option,
        .record = "WebpOption",
        .saver = "webpsave",
        .params =
            {
                param("q", "Q", &WebpOption::q, 80).saver(1).plan(1).slider(1, 100),
                param("alpha_q", "alpha-q", &WebpOption::alpha_q, 100)
                    .saver(6)
                    .plan(2)
                    .slider(0, 100),
                param("lossless", "lossless", &WebpOption::lossless, false)
                    .saver(2)
                    .plan(3)
                    .checkbox(),
                param("near_lossless", "near-lossless", &WebpOption::near_lossless, false)
                    .saver(5)
                    .plan(4)
                    .checkbox(),
                param("smart_subsample", "smart-subsample", &WebpOption::smart_subsample, true)
                    .saver(4)
                    .plan(5)
                    .checkbox(),
                param("preset", "preset", &WebpOption::preset, "").saver(3),
                param("effort", "effort", &WebpOption::effort, 4).saver(10).plan(6),
                param("min_size", "min-size", &WebpOption::min_size, true)
                    .saver(7)
                    .plan(7)
                    .checkbox(),
                param("mixed", "mixed", &WebpOption::mixed, true).saver(11).plan(8).checkbox(),
                param("kmin", "kmin", &WebpOption::kmin, 0).saver(8),
                param("kmax", "kmax", &WebpOption::kmax, 0).saver(9),
                param("keep", "keep", &WebpOption::keep, "none"),
            },
        .paged_loader = true,
        .profile_without_keep = true,
        .frames = SavedFrames::animation,
        .web_view_decodes = true,
        .leaves_metadata_at_keep_none = true,
    },
    FormatRow<PngOption>{
        .name = "png",
        .inputs = {{"png", "image/png"}},
        .plan_prefix = "pngOption",
        .settings = &AppConfig::png_option,
        .record = "PngOption",
        .saver = "pngsave",
        .params =
            {
                param("compression", "compression", &PngOption::compression, 9)
                    .plan(1)
                    .slider(0, 9),
                param("interlace", "interlace", &PngOption::interlace, false).plan(2).checkbox(),
                param("filter", "filter", &PngOption::filter, "none")
                    .plan(3)
                    .select({"none", "sub", "up", "avg", "paeth", "all"}),
                param("palette", "palette", &PngOption::palette, true).plan(4).checkbox(),
                param("q", "Q", &PngOption::q, 75).plan(5).slider(1, 100),
                param("dither", "dither", &PngOption::dither, 1.0).plan(6).slider(0, 1),
                param("bitdepth", "bitdepth", &PngOption::bitdepth, 8).plan(7).slider(1, 8),
                param("effort", "effort", &PngOption::effort, 7).plan(8),
                param("keep", "keep", &PngOption::keep, "none").plan(9).metadata(),
            },
        .web_view_decodes = true,
        .clips_16_bits = true,
        // A palette or fewer bits than 8 is written from 8-bit samples.
        .output_depth =
            [](const PngOption& o) {
              return o.bitdepth == 8 || o.palette || (o.bitdepth > 0 && o.bitdepth < 8) ? 8 : 16;
            },
    },
    FormatRow<AvifOption>{
        .name = "avif",
        .inputs = {{"avif", "image/avif"}},
        .plan_prefix = "avifOption",
        .settings = &AppConfig::avif_option,
        .record = "AvifOption",
        .saver = "heifsave",
        .params =
            {
                param("q", "Q", &AvifOption::q, 40).plan(1).slider(1, 100),
                param("bitdepth", "bitdepth", &AvifOption::bitdepth, 8).plan(2).slider(1, 16),
                param("lossless", "lossless", &AvifOption::lossless, false).plan(3).checkbox(),
                param("compression", "compression", &AvifOption::compression, ""),
                param("effort", "effort", &AvifOption::effort, 4).plan(4).hide(),
                param("subsample_mode", "subsample-mode", &AvifOption::subsample_mode, "off")
                    .plan(5)
                    .select(kSubsampleModes),
                param("encoder", "encoder", &AvifOption::encoder, ""),
                param("keep", "keep", &AvifOption::keep, "none").plan(6).metadata(),
            },
        .paged_loader = true,
        .profile_only_at_save = true,
        .web_view_decodes = true,
        .output_depth = [](const AvifOption& o) { return o.bitdepth > 8 ? 16 : 8; },
    },
    FormatRow<GifOption>{
        .name = "gif",
        .inputs = {{"gif", "image/gif"}},
        .plan_prefix = "gifOption",
        .settings = &AppConfig::gif_option,
        .record = "GifOption",
        .saver = "gifsave",
        .params =
            {
                param("dither", "dither", &GifOption::dither, 1).saver(1).plan(1).slider(0, 1),
                param("effort", "effort", &GifOption::effort, 7).saver(3).plan(2).hide(),
                param("bitdepth", "bitdepth", &GifOption::bitdepth, 6)
                    .saver(2)
                    .plan(3)
                    .slider(1, 8),
                param("interframe_maxerror", "interframe-maxerror", &GifOption::interframe_maxerror,
                      32.0)
                    .saver(4)
                    .plan(4)
                    .slider(0, 32)
                    .also_read_as("interframe-maxerror"),
                param("reuse", "reuse", &GifOption::reuse, true).plan(5).checkbox(),
                param("interpalette_maxerror", "interpalette-maxerror",
                      &GifOption::interpalette_maxerror, 32.0)
                    .saver(5)
                    .plan(6)
                    .slider(0, 256)
                    .also_read_as("interpalette-maxerror"),
                param("interlace", "interlace", &GifOption::interlace, false).plan(7).checkbox(),
                param("keep", "keep", &GifOption::keep, "none").plan(8).metadata(),
            },
        .paged_loader = true,
        .writes_profile = false,
        .frames = SavedFrames::pages,
        .holds_alpha = false,
        .web_view_decodes = true,
        .clips_16_bits = true,
        .palette_bits = &GifOption::bitdepth,
        .palette_dither = &GifOption::dither,
    },
    // A ".heic" file is read as HEIF and keeps its own MIME type; "heic" names no output.
    FormatRow<HeifOption>{
        .name = "heif",
        .inputs = {{"heif", "image/heif"}, {"heic", "image/heic"}},
        .plan_prefix = "heifOption",
        .settings = &AppConfig::heif_option,
        .record = "HeifOption",
        .saver = "heifsave",
        .params =
            {
                param("q", "Q", &HeifOption::q, 40).plan(1).slider(1, 100),
                param("bitdepth", "bitdepth", &HeifOption::bitdepth, 8).plan(2).slider(1, 16),
                param("lossless", "lossless", &HeifOption::lossless, false).plan(3).hide(),
                param("compression", "compression", &HeifOption::compression, "hevc")
                    .plan(7)
                    .select({"hevc", "avc", "jpeg", "av1"}),
                param("effort", "effort", &HeifOption::effort, 4).plan(4).hide(),
                param("subsample_mode", "subsample-mode", &HeifOption::subsample_mode, "off")
                    .plan(5)
                    .select(kSubsampleModes),
                param("encoder", "encoder", &HeifOption::encoder, "auto")
                    .plan(8)
                    .select({"auto", "aom", "rav1e", "svt", "x265"}),
                param("keep", "keep", &HeifOption::keep, "none").plan(6).metadata(),
            },
        .paged_loader = true,
        .profile_only_at_save = true,
        .output_depth = [](const HeifOption& o) { return o.bitdepth > 8 ? 16 : 8; },
    },
    FormatRow<Jp2kOption>{
        .name = "jp2",
        .inputs = {{"jp2", "image/jp2"}},
        .plan_prefix = "jp2kOption",
        .settings = &AppConfig::jp2k_option,
        .record = "Jp2kOption",
        .saver = "jp2ksave",
        .params =
            {
                param("tile_width", "tile-width", &Jp2kOption::tile_width, 256)
                    .plan(1)
                    .number(1, 32768),
                param("tile_height", "tile-height", &Jp2kOption::tile_height, 256)
                    .plan(2)
                    .number(1, 32768),
                param("lossless", "lossless", &Jp2kOption::lossless, false).plan(3).checkbox(),
                param("q", "Q", &Jp2kOption::q, 75).plan(4).slider(1, 100),
                param("subsample_mode", "subsample-mode", &Jp2kOption::subsample_mode, "off")
                    .plan(5)
                    .select(kSubsampleModes),
                param("keep", "keep", &Jp2kOption::keep, "none").plan(6).metadata(),
            },
        .keeps_16_bits = true,
        .writes_profile = false,
    },
    FormatRow<JxlOption>{
        .name = "jxl",
        .inputs = {{"jxl", "image/jxl"}},
        .plan_prefix = "jxlOption",
        .settings = &AppConfig::jxl_option,
        .record = "JxlOption",
        .saver = "jxlsave",
        .params =
            {
                param("q", "Q", &JxlOption::q, 75).saver(5).plan(1).slider(1, 100),
                param("tier", "tier", &JxlOption::tier, 2).saver(1).plan(2).slider(1, 3),
                // Older builds let distance override the quality.
                param("distance", "distance", &JxlOption::distance, 2.0)
                    .saver(2)
                    .plan(3)
                    .slider(1, 3)
                    .unless_named("Q"),
                param("effort", "effort", &JxlOption::effort, 9).saver(3).plan(4).hide(),
                param("lossless", "lossless", &JxlOption::lossless, false)
                    .saver(4)
                    .plan(5)
                    .checkbox(),
                param("keep", "keep", &JxlOption::keep, "none").plan(6).metadata(),
            },
        .keeps_16_bits = true,
        .profile_without_keep = true,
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
        .record = "TiffOption",
        .saver = "tiffsave",
        .params =
            {
                param("compression", "compression", &TiffOption::compression, ""),
                param("q", "Q", &TiffOption::q, 80).plan(1).slider(1, 100),
                param("predictor", "predictor", &TiffOption::predictor, ""),
                param("tile", "tile", &TiffOption::tile, false).plan(2).checkbox(),
                param("tile_width", "tile-width", &TiffOption::tile_width, 256)
                    .plan(3)
                    .number(1, 32768),
                param("tile_height", "tile-height", &TiffOption::tile_height, 256)
                    .plan(4)
                    .number(1, 32768),
                param("pyramid", "pyramid", &TiffOption::pyramid, false).plan(5).checkbox(),
                param("miniswhite", "miniswhite", &TiffOption::miniswhite, false)
                    .plan(7)
                    .checkbox(),
                param("bitdepth", "bitdepth", &TiffOption::bitdepth, 8).plan(6).slider(1, 8),
                param("resunit", "resunit", &TiffOption::resunit, ""),
                param("xres", "xres", &TiffOption::xres, 1.0).plan(8).slider(1, 10),
                param("yres", "yres", &TiffOption::yres, 1.0).plan(9).slider(1, 10),
                param("bigtiff", "bigtiff", &TiffOption::bigtiff, false),
                param("properties", "properties", &TiffOption::properties, false),
                param("region_shrink", "region-shrink", &TiffOption::region_shrink, ""),
                param("level", "level", &TiffOption::level, 0),
                param("lossless", "lossless", &TiffOption::lossless, false),
                param("depth", "depth", &TiffOption::depth, ""),
                param("subifd", "subifd", &TiffOption::subifd, false),
                param("premultiply", "premultiply", &TiffOption::premultiply, false),
                // Empty, unlike every other format's: TIFF output gets no "keep" by default.
                param("keep", "keep", &TiffOption::keep, "").metadata(),
            },
        .spellings = {"tif"},
        .paged_loader = true,
        .keeps_16_bits = true,
        .holds_cmyk = true,
        // A scanned document's pages stay one file.
        .frames = SavedFrames::pages,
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

// Whether R is the record of an output format's row.
template <class R>
inline constexpr bool kHasFormatRow = [] {
  bool found = false;
  for_each_output_format([&](const auto& row) {
    found = found || std::is_same_v<typename std::remove_cvref_t<decltype(row)>::Record, R>;
  });
  return found;
}();

// The row of an output format's record.
template <class R>
constexpr const FormatRow<R>& row_of() {
  return std::get<FormatRow<R>>(kFormats);
}

// Calls f with every parameter of the row in the order its saver gets them: the lines with a
// saver place by their places, then the others in line order.
template <class R, class F>
constexpr void for_each_saver_param(const FormatRow<R>& row, F&& f) {
  for (int place = 1; place <= static_cast<int>(row.params.size()); ++place)
    for (const auto& p : row.params)
      if (p.saver_place == place) f(p);
  for (const auto& p : row.params)
    if (p.saver_place == 0) f(p);
}

// Calls f with the parameters that have a filter in the base plan, in the plan's order.
template <class R, class F>
constexpr void for_each_plan_param(const FormatRow<R>& row, F&& f) {
  for (int place = 1; place <= static_cast<int>(row.params.size()); ++place)
    for (const auto& p : row.params)
      if (p.plan_place == place) f(p);
}

// Calls f with the member pointer of a parameter (of its own type).
template <class R, class F>
constexpr decltype(auto) visit_member(const EncoderParam<R>& p, F&& f) {
  return std::visit(std::forward<F>(f), p.member);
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
bool profile_only_at_save(std::string_view format);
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
