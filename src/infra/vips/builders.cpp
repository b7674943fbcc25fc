/*
 * Builds argument lists for the vips command line and runs none of them: the operation comes
 * first, then its files, then options. Saver options and some thumbnail options depend on the help
 * text that the caller passes in, because builds of vips differ in what they accept. A save starts
 * from the effective record of its output format, and a failed one can be turned into a second
 * list with a lower level. An animation that must be cropped goes through animation_pages,
 * build_cover_thumbnail_args and build_page_crop_args, in this order.
 */
#include "infra/vips/builders.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <ranges>
#include <span>
#include <utility>

#include "infra/config/format_table.hpp"
#include "infra/vips/probes.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::vips {
namespace {

using namespace config;

// A plain substring search over the whole help text; option names are given without their dashes.
bool names(std::string_view help, std::string_view option) {
  return help.find(option) != std::string_view::npos;
}

// Builds before "keep" (vips 8.14 and older) only know "strip": a keep of "none" becomes
// "--strip"; any other keep value cannot be expressed there, so the saver writes everything and
// the job takes out what is not kept.
void add_keep(std::string_view help, const std::string& keep, Args& args) {
  // An empty value adds no option, which leaves the saver at its own default.
  if (keep.empty()) return;
  switch (metadata_control(help)) {
    case MetadataControl::keep:
      add_supported_option(help, "keep", args, keep);
      break;
    case MetadataControl::strip:
      if (keep == "none") args.emplace_back("--strip");
      break;
    case MetadataControl::none:
      break;
  }
}

// The file's extension is lowered and loses its dot before the comparison, so the entries of
// `extensions` must be lower case without a dot: "A.SVG" matches "svg".
bool has_extension(const Path& p, std::span<const std::string_view> extensions) {
  std::string ext = p.extension().string();
  if (ext.empty()) return false;
  ext = platform::ascii_lower(std::string_view(ext).substr(1));
  return std::ranges::find(extensions, ext) != extensions.end();
}

bool is_svg(const Path& p) {
  static constexpr std::string_view kSvg[] = {"svg"};
  return has_extension(p, kSvg);
}

// The system's own lossless intermediates (".v") hold every frame already and take no options.
std::string all_frames(const Path& p) {
  if (p.extension() == ".v") return p.string();
  // Without n=-1 a vips loader reads only the first page.
  return p.string() + "[n=-1]";
}

}  // namespace

bool loader_takes_pages(const Path& p) {
  const auto ext = p.extension().string();
  return !ext.empty() && config::loader_takes_pages(std::string_view(ext).substr(1));
}

bool saver_reads_frames(std::string_view format, const Path& in, bool animated) {
  const auto ext = in.extension().string();
  // The test for an empty extension is needed because substr(1) throws on an empty string.
  return config::saver_reads_frames(format, ext.empty() ? ext : ext.substr(1), animated);
}

// Writes the shortest digits that read back as the same double, without an exponent and regardless
// of the locale: 0.5 gives "0.5" and 1e-7 gives "0.0000001".
std::string format_number(double value) {
  char buffer[512];  // fixed notation of the largest double fits
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return std::to_string(value);
  return std::string(buffer, end);
}

// "keep" is tested first, so a help text that names both options counts as the finer control.
MetadataControl metadata_control(std::string_view saver_help) {
  if (names(saver_help, "keep")) return MetadataControl::keep;
  if (names(saver_help, "strip")) return MetadataControl::strip;
  return MetadataControl::none;
}

bool saver_drops_metadata(std::string_view saver_help) {
  return metadata_control(saver_help) != MetadataControl::none;
}

// Tells whether the saver can carry out this very `keep` value. With "strip" alone only "none" can
// be expressed, so "icc" gives false there and true where "keep" exists.
bool saver_applies_keep(std::string_view saver_help, std::string_view keep) {
  const auto control = metadata_control(saver_help);
  return control == MetadataControl::keep || (control == MetadataControl::strip && keep == "none");
}

// An empty value and "all" both count as keeping the profile. Otherwise the words between colons
// are compared whole: "exif:icc" gives true, "exif" gives false.
bool keep_names_profile(std::string_view keep) {
  if (keep.empty() || keep == "all") return true;
  for (const auto word : std::views::split(keep, ':'))
    if (std::string_view(word.begin(), word.end()) == "icc") return true;
  return false;
}

// Decides whether a saver that knows only "strip" has to strip everything. That holds for "none",
// and for a format in profile_only_at_save whose `keep` leaves out the profile: there "exif" gives
// true and "exif:icc" false. A saver with "keep" gets the value itself, so the answer is false.
bool save_strips_metadata(std::string_view format, std::string_view saver_help,
                          std::string_view keep) {
  if (metadata_control(saver_help) != MetadataControl::strip) return false;
  return keep == "none" || (config::profile_only_at_save(format) && !keep_names_profile(keep));
}

namespace detail {

bool help_names(std::string_view help, std::string_view option) {
  return names(help, option);
}

std::string save_input(const Path& in, bool frames) {
  return frames ? all_frames(in) : in.string();
}

// A flag has no value to pass: when it is off nothing is added.
void add_save_option(std::string_view help, std::string_view name, bool on, Args& args) {
  if (on && names(help, name)) args.push_back("--" + std::string(name));
}

void add_save_option(std::string_view help, std::string_view name, std::int32_t value, Args& args) {
  add_supported_option(help, name, args, std::to_string(value));
}

void add_save_option(std::string_view help, std::string_view name, double value, Args& args) {
  add_supported_option(help, name, args, format_number(value));
}

// "keep" takes its own way because older builds need it translated to "--strip"; another option
// with an empty text is left out.
void add_save_option(std::string_view help, std::string_view name, const std::string& value,
                     Args& args) {
  if (name == "keep")
    add_keep(help, value, args);
  else if (!value.empty())
    add_supported_option(help, name, args, value);
}

}  // namespace detail

// Format names are compared exactly: "JPG" or "tif" are no output formats, and "heic" names a
// saver (of ".heic" sources) but no output.
std::optional<std::string> saver_operation_name(std::string_view format) {
  const auto saver = config::saver_of(format);
  return saver ? std::optional<std::string>(*saver) : std::nullopt;
}

// GIF's record has no quality.
std::optional<std::int32_t> quality_for_format(const AppConfig& s, std::string_view format) {
  std::optional<std::int32_t> quality;
  config::with_output_format(format, [&](const auto& row) {
    using Record = typename std::remove_cvref_t<decltype(row)>::Record;
    // The lambda is compiled for each record type, and the requires test drops the access to `q`
    // where a record has no such field; the result then stays empty.
    if constexpr (requires(const Record& r) { r.q; }) quality = config::effective_option(s, row).q;
  });
  return quality;
}

// Copies the failed arguments with one option lowered to the saver's retry limit. With a limit of
// 4, a level of 7 becomes 4; if that fails too, 4 is no longer above the limit and the answer is
// none, so retries end by themselves. None also comes back when the saver has no retry rule or the
// option has no value after it.
std::optional<SaveRetry> save_retry_args(const Args& failed) {
  if (failed.empty()) return std::nullopt;
  const auto retry = config::retry_of_saver(failed.front());
  if (!retry) return std::nullopt;
  const auto option = std::ranges::find(failed, "--" + std::string(retry->retry.option));
  if (option == failed.end() || option + 1 == failed.end()) return std::nullopt;
  // from_chars leaves this 0 when the text is no number, and a limit of 0 or more then means no
  // retry.
  std::int32_t level = 0;
  const auto& text = *(option + 1);
  std::from_chars(text.data(), text.data() + text.size(), level);
  if (level <= retry->retry.at_most) return std::nullopt;
  SaveRetry made{.args = failed,
                 .format = retry->format,
                 .option = retry->retry.option,
                 .from = level,
                 .to = retry->retry.at_most};
  // `option` points into `failed`, so only its index can be used on the copy.
  made.args[static_cast<std::size_t>(option + 1 - failed.begin())] = std::to_string(made.to);
  return made;
}

std::string save_retry_warning(const SaveRetry& retry, std::string_view failure) {
  return fmt::format("{} save failed at {} {}, retrying at {} {}: {}", retry.format, retry.option,
                     retry.from, retry.option, retry.to, failure);
}

std::optional<Args> build_vips_save_args(const AppConfig& s, std::string_view format,
                                         const Path& in, const Path& out, std::string_view help,
                                         bool animated) {
  std::optional<Args> saved;
  config::with_output_format(format, [&](const auto& row) {
    auto record = config::effective_option(s, row);
    // The record must change before the arguments are built, because add_keep writes "--strip"
    // only for "none".
    if (save_strips_metadata(format, help, record.keep)) record.keep = "none";
    saved = build_save_args(record, in, out, help, animated);
  });
  // An SVG is rendered at the configured resolution; this also drops an "[n=-1]".
  if (saved && is_svg(in)) (*saved)[1] = input_with_dpi(in, s.svg_dpi);
  return saved;
}

std::string input_with_dpi(const Path& in, std::uint32_t dpi) {
  // A dpi of 0 leaves the resolution to the loader.
  if (dpi == 0) return in.string();
  return in.string() + "[dpi=" + std::to_string(dpi) + "]";
}

std::optional<Args> build_thumbnail_args(const Path& in, const Path& out, const SizeSpec& size,
                                         bool frames, const ThumbnailOptions& options) {
  // With both sides open there is nothing to scale to.
  if (!size.width && !size.height) return std::nullopt;
  // For an SVG the resolution takes the place of the frames suffix, even when `frames` is set.
  std::string input = is_svg(in) ? input_with_dpi(in, options.svg_dpi)
                      : frames   ? all_frames(in)
                                 : in.string();
  // vips fits a picture inside a box of width × height, the picture as shown (turned by its
  // orientation). A side left open is the largest vips takes, so that the given side alone
  // decides: a width alone is not a square box.
  const auto side = [](std::optional<std::uint32_t> given) {
    return std::to_string(given.value_or(kOpenSide));
  };
  Args args{"thumbnail",      std::move(input), out.string(),
            side(size.width), "--height",       side(size.height)};
  if (size.width && size.height) {
    // Indexed by size.strategy; a value past the end gets "none", which fits the picture inside
    // the box. size_crops repeats this table as 0, 2 and 3, so the two must change together.
    static constexpr std::string_view kCrop[] = {"centre", "none", "attention", "entropy"};
    args.insert(args.end(),
                {"--crop", std::string(size.strategy < 4 ? kCrop[size.strategy] : "none")});
  }
  // Both switches need the help text to name them, so an empty help text leaves them out.
  // "--no-rotate" keeps vips from applying an orientation to pixels that already stand upright.
  if (options.linear && names(options.help_text, "linear")) args.emplace_back("--linear");
  if (options.pixels_upright && names(options.help_text, "no-rotate"))
    args.emplace_back("--no-rotate");
  return args;
}

bool size_crops(const SizeSpec& size) {
  return size.width && size.height &&
         (size.strategy == 0 || size.strategy == 2 || size.strategy == 3);
}

namespace {

// The box of a size that crops, which has both sides.
std::pair<std::uint32_t, std::uint32_t> size_box(const SizeSpec& size) {
  return {size.width.value_or(0), size.height.value_or(0)};
}

// Divides rounding up, so that a covering side does not end a fraction short of the box: 100000 /
// 300 gives 334, not 333. The result is capped at 10000000, and a zero denominator is not divided
// by.
std::uint32_t ceil_ratio(std::uint64_t numerator, std::uint64_t denominator) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(
      (numerator + denominator - 1) / std::max<std::uint64_t>(denominator, 1), 10000000));
}

// The picture mirrored on its diagonal: pixels moved, none resampled.
Args transpose_args(const Path& in, const std::string& out) {
  // The matrix swaps x and y, so a picture of 300×80 becomes 80×300; a second transpose restores
  // it.
  return {"affine", in.string(), out, "0 1 1 0", "--interpolate", "nearest"};
}

}  // namespace

// Reads the page layout of an animation from its header, where the height is that of all pages
// stacked in one strip: a height of 600 with a page-height of 200 means 3 pages. None means that
// the picture is not to be treated page by page.
std::optional<PageGeometry> animation_pages(const HeaderFields& header) {
  if (!header.succeeded) return std::nullopt;
  const auto number = [&](std::string_view name) {
    const auto text = header.field(name);
    std::uint32_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
  };
  const std::uint32_t width = number("width"), height = number("height");
  const std::uint32_t page_height = number("page-height"), pages = number("n-pages");
  // Without a page-height the header's height is taken as one page and n-pages as the count. With
  // one, the count comes from the heights; a height of 650 over pages of 200 does not divide
  // evenly, counts as a single page and so gives none.
  PageGeometry geometry{.width = width, .page_height = height, .pages = pages};
  if (page_height != 0)
    geometry = {.width = width,
                .page_height = page_height,
                .pages = height % page_height == 0 ? height / page_height : 1};
  if (geometry.width == 0 || geometry.page_height == 0 || geometry.pages < 2) return std::nullopt;
  return geometry;
}

Args build_cover_thumbnail_args(const Path& in, const Path& out, const SizeSpec& size,
                                const PageGeometry& source, const ThumbnailOptions& options) {
  const auto [width, height] = size_box(size);
  // The 64-bit type keeps the products below from overflowing 32 bits, and the minimum of 1 avoids
  // a division by zero.
  const std::uint64_t w = std::max<std::uint32_t>(source.width, 1);
  const std::uint64_t h = std::max<std::uint32_t>(source.page_height, 1);
  // Wider than the box: the heights meet and the width overhangs; else the other way round.
  const bool wider = w * height >= std::uint64_t{width} * h;
  // One side equals the box and the other reaches or passes it. A page of 400×300 for a box of
  // 100×100 is wider, as 40000 ≥ 30000, and becomes 134×100. No "--crop" is passed;
  // build_page_crop_args cuts the surplus.
  const std::uint32_t cover_width = wider ? ceil_ratio(w * height, h) : width;
  const std::uint32_t cover_height = wider ? height : ceil_ratio(h * width, w);
  Args args{"thumbnail",  all_frames(in),
            out.string(), std::to_string(cover_width),
            "--height",   std::to_string(cover_height)};
  if (options.linear && names(options.help_text, "linear")) args.emplace_back("--linear");
  return args;
}

// Plans the cut of every page to the box as a chain of commands that must run in order, since each
// reads what the one before wrote; the last writes `out`. Resized pages of 134×100 for a box of
// 100×100 need one command, which takes 100 columns from column 17 over the whole strip. The
// intermediates are listed in work_files for the caller.
PageCrop build_page_crop_args(const Path& in, const Path& out, const SizeSpec& size,
                              const PageGeometry& resized, const Path& work_stem) {
  const auto [box_width, box_height] = size_box(size);
  // A page that came out a pixel short of the box keeps that side whole.
  const std::uint32_t width = std::min(box_width, resized.width);
  const std::uint32_t height = std::min(box_height, resized.page_height);
  const std::uint32_t pages = std::max<std::uint32_t>(resized.pages, 1);
  // As vips centres its own crops.
  const std::uint32_t left = (resized.width - width + 1) / 2;
  // An odd surplus is rounded up: 105 rows cut to 100 start at row 3.
  const std::uint32_t top = (resized.page_height - height + 1) / 2;
  const std::string strip_height = std::to_string(std::uint64_t{resized.page_height} * pages);
  // The new page height goes into the file, so that readers divide the strip at the cut height and
  // not at the old one.
  const std::string final_out = out.string() + "[page-height=" + std::to_string(height) + "]";
  PageCrop crop;
  const auto work = [&](std::string_view step) {
    crop.work_files.push_back(work_stem.string() + "." + std::string(step) + ".v");
    return crop.work_files.back();
  };

  // Columns can be cut from the whole strip at once, as they line up on every page; rows cannot,
  // because the surplus lies between the pages.
  const bool cut_rows = height < resized.page_height;
  Path narrow = in;
  // With nothing to cut this still runs, as some command has to write the output. With only rows
  // to cut it is skipped and the first grid reads `in` directly.
  if (width < resized.width || !cut_rows) {
    narrow = cut_rows ? work("narrow") : Path(final_out);
    crop.commands.push_back({"extract_area", in.string(), narrow.string(), std::to_string(left),
                             "0", std::to_string(width), strip_height});
  }
  if (!cut_rows) return crop;
  // Side by side, the rows of every page are cut at once; back in a strip, the pages follow in
  // their order, each turned back upright by the second transpose.
  const Path row = work("row"), cut = work("cut"), turned = work("turned"), laid = work("laid");
  // For 3 pages of 100×120 and a box of 100×80, the grid gives a row of 300×120, the cut from row
  // 20 gives 300×80, the transpose 80×300, the second grid 240×100 and the last transpose 100×240:
  // three pages of 80 rows.
  const std::string count = std::to_string(pages);
  crop.commands.push_back(
      {"grid", narrow.string(), row.string(), std::to_string(resized.page_height), count, "1"});
  crop.commands.push_back({"extract_area", row.string(), cut.string(), "0", std::to_string(top),
                           std::to_string(std::uint64_t{width} * pages), std::to_string(height)});
  crop.commands.push_back(transpose_args(cut, turned.string()));
  // grid splits its input by height only, which is why the row was turned first; a turned page is
  // `width` high.
  crop.commands.push_back(
      {"grid", turned.string(), laid.string(), std::to_string(width), count, "1"});
  crop.commands.push_back(transpose_args(laid, final_out));
  return crop;
}

Args build_autorot_args(const Path& in, const Path& out) {
  return {"autorot", in.string(), out.string()};
}

Args build_sharpen_args(const Path& in, const Path& out) {
  return {"sharpen", in.string(), out.string()};
}

Args build_copy_args(const Path& in, const Path& out, std::uint32_t svg_dpi, bool frames) {
  // The frames suffix goes only to loaders that take pages, as others fail on an unknown option.
  const std::string input = is_svg(in)                         ? input_with_dpi(in, svg_dpi)
                            : frames && loader_takes_pages(in) ? all_frames(in)
                                                               : in.string();
  return {"copy", input, out.string()};
}

Args build_resize_args(const Path& in, const Path& out, double scale) {
  return {"resize", in.string(), out.string(), format_number(scale)};
}

Args build_colourspace_args(const Path& in, const Path& out, std::string_view space, bool frames) {
  return {"colourspace", frames ? all_frames(in) : in.string(), out.string(), std::string(space)};
}

Args build_icc_srgb_args(const Path& in, const Path& out, int depth, bool frames) {
  // The conversion starts from the profile embedded in the file; `depth` is the bits per channel
  // of the result.
  return {"icc_transform",      frames ? all_frames(in) : in.string(),
          out.string(),         "srgb",
          "--embedded",         "--depth",
          std::to_string(depth)};
}

Args build_bandjoin_const_args(const Path& in, const Path& out) {
  // Appends one constant band, which is a fully opaque alpha in an 8-bit picture.
  return {"bandjoin_const", in.string(), out.string(), "255"};
}

// Scales the last band, taken to be the alpha, and leaves the others as they are: 4 bands at 50
// percent give multipliers "1 1 1 0.5" and offsets "0 0 0 0". More than 100 percent counts as 100.
Args build_linear_args(const Path& in, const Path& out, std::uint32_t bands,
                       std::uint32_t opacity_percent) {
  std::string multipliers, offsets;
  for (std::uint32_t band = 0; band < bands; ++band) {
    const char* gap = band == 0 ? "" : " ";
    multipliers += gap;
    offsets += gap;
    multipliers += band + 1 == bands ? format_number(std::min(opacity_percent, 100u) / 100.0) : "1";
    offsets += "0";
  }
  return {"linear", in.string(), out.string(), multipliers, offsets};
}

Args build_gravity_args(const Path& in, const Path& out, std::string_view direction,
                        std::uint32_t width, std::uint32_t height) {
  // Places the picture on a canvas of the given size and fills the rest with transparent black.
  // The four background values suit a picture of four bands, the last its alpha.
  return {"gravity",
          in.string(),
          out.string(),
          std::string(direction),
          std::to_string(width),
          std::to_string(height),
          "--extend",
          "background",
          "--background",
          "0 0 0 0"};
}

Args build_replicate_args(const Path& in, const Path& out, std::uint32_t count) {
  // One across and `count` down gives a tall strip, the layout in which vips holds the frames of
  // an animation.
  return {"replicate", in.string(), out.string(), "1", std::to_string(count)};
}

// The overlay is laid at the top left corner and not repeated. When all frames of the base are
// read, the base is the whole strip, so an overlay one page high would reach only the first frame;
// build_replicate_args makes one of full height.
Args build_composite2_args(const Path& base, const Path& overlay, const Path& out,
                           bool all_frames_of_base) {
  return {"composite2",
          all_frames_of_base ? all_frames(base) : base.string(),
          overlay.string(),
          out.string(),
          "over",
          "-x",
          "0",
          "-y",
          "0"};
}

// Without "--height" vips uses the width for both sides of the box, so 1000×2000 at 100 becomes
// 50×100.
Args build_scale_thumbnail_args(const Path& in, const Path& out, std::uint32_t width) {
  return {"thumbnail", in.string(), out.string(), std::to_string(width)};
}

Args build_glance_args(const Path& in, const Path& out, std::uint32_t side) {
  const std::string sides = std::to_string(side);
  // "force" ignores the proportions: the result is exactly `side` by `side`, and a picture that is
  // not square is squeezed.
  return {"thumbnail", in.string(), out.string(), sides, "--height", sides, "--size", "force"};
}

}  // namespace glimmerfold::infra::vips
