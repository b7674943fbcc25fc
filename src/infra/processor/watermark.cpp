#include "infra/processor/watermark.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

#include "infra/config/format_table.hpp"
#include "infra/processor/codes.hpp"
#include "infra/processor/events.hpp"
#include "infra/processor/judged_read.hpp"
#include "infra/processor/naming.hpp"
#include "infra/processor/work_files.hpp"
#include "infra/vips/builders.hpp"
#include "infra/vips/probes.hpp"
#include "infra/vips/run_command.hpp"
#include "infra/work/notify.hpp"
#include "infra/work/temp_dir.hpp"
#include "infra/work/uuid.hpp"
#include "log.hpp"
#include "platform/os_error.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::processor {
namespace fs = std::filesystem;

namespace {

auto logger() {
  return log::get("glimmerfold_lib::infra::processor");
}

constexpr std::array<std::string_view, 9> kDirections = {"north-west", "north",  "north-east",
                                                         "west",       "centre", "east",
                                                         "south-west", "south",  "south-east"};

// The work files of one run, deleted together at its end (also after a failure).
class WorkFiles {
 public:
  WorkFiles(fs::path dir, std::string run_id) : dir_(std::move(dir)), id_(std::move(run_id)) {}
  ~WorkFiles() {
    for (const auto& p : files_)
      if (::unlink(p.c_str()) != 0)
        logger()->debug("watermark temp cleanup failed ({}): {}", p.string(),
                        platform::os_error_text(errno));
  }
  WorkFiles(const WorkFiles&) = delete;
  WorkFiles& operator=(const WorkFiles&) = delete;

  // Registers the next step's file before the step runs, so a partial file goes too.
  fs::path next(std::string_view suffix) {
    files_.push_back(name(suffix));
    return files_.back();
  }
  // A name for a step that makes its file's name from it; that file is kept with `add`.
  fs::path name(std::string_view suffix) const {
    return dir_ / fmt::format("glimmerfold.watermark.{}.{}", id_, suffix);
  }
  void add(fs::path file) { files_.push_back(std::move(file)); }

 private:
  fs::path dir_;
  std::string id_;
  std::vector<fs::path> files_;
};

// The settings for the save after the composite: the mark brings colours that the output's
// palette may lack (all of them on a grey GIF), so a palette is made anew rather than reused.
config::AppConfig with_fresh_palette(const config::AppConfig& settings, std::string_view format) {
  config::AppConfig out = settings;
  config::with_output_format(format, [&](const auto& row) {
    auto record = config::effective_option(settings, row);
    if constexpr (requires { record.reuse; }) {
      record.reuse = false;
      out.*row.settings = std::move(record);
    }
  });
  return out;
}

// One or two bands (grey, perhaps with alpha) and an embedded profile.
bool grey_with_profile(const vips::HeaderFields& header) {
  const auto bands = header.field("bands");
  return header.succeeded && (bands == "1" || bands == "2") &&
         !header.field("icc-profile-data").empty();
}

}  // namespace

std::string_view watermark_direction(std::uint8_t gravity) {
  return kDirections[std::min<std::size_t>(gravity, kDirections.size() - 1)];
}

std::expected<void, std::string> apply_watermark(platform::EventSink& events,
                                                 const config::WatermarkConfig& wm,
                                                 const fs::path& vips_path, const fs::path& output,
                                                 vips::HelpCache& help_cache,
                                                 const config::AppConfig& encoder_settings,
                                                 unsigned concurrency) {
  const auto support = vips::probe_watermark_support(vips_path, help_cache);
  if (!support.composite2 || !support.gravity) {
    work::emit_notify(events, "warn", kWatermarkNoComposite,
                      "watermark skipped: this vips build lacks composite2/gravity");
    return {};
  }
  const auto width = vips::vips_header_field(vips_path, output, "width");
  if (!width)
    return std::unexpected(fmt::format("watermark: cannot read width of {}", output.string()));
  const auto height = vips::vips_header_field(vips_path, output, "height");
  if (!height)
    return std::unexpected(fmt::format("watermark: cannot read height of {}", output.string()));
  const std::uint32_t W = *width;
  std::uint32_t H = *height;

  const std::string format = platform::ascii_lower(
      output.has_extension() ? output.extension().string().substr(1) : std::string());
  std::uint32_t pages = 1;
  if (config::animates(format)) {
    if (const auto n = vips::vips_header_field(vips_path, output, "n-pages"); n && *n >= 2)
      pages = *n;
  } else if (format == "v") {
    // A lossless intermediate holds an animation as one strip: each page gets the mark.
    if (const auto strip = vips::animation_pages(vips::header_fields(vips_path, output))) {
      H = strip->page_height;
      pages = strip->pages;
    }
  }
  if (pages >= 2 && !support.replicate) {
    work::emit_notify(events, "warn", kWatermarkNoReplicate,
                      "watermark skipped for animated image: this vips build lacks replicate");
    return {};
  }

  auto dir = work::ensure_app_temp_dir();
  if (!dir) return std::unexpected(dir.error());
  WorkFiles work(*dir, work::new_uuid_v4());
  const auto run = [&](const vips::Args& args, const fs::path& out) {
    return vips::run_vips_command(vips_path, args, out, concurrency);
  };

  // Scale: a share of the output's width, at least 1 pixel, at most the whole width.
  const std::uint64_t share = std::uint64_t{W} * std::min<std::uint32_t>(wm.scale, 100);
  const auto overlay_width =
      share < 100 ? 1u : static_cast<std::uint32_t>(std::min<std::uint64_t>(share / 100, W));
  // The mark is read by the loader of the format its bytes are, like every source.
  const auto read = judged_read_of_file(vips_path, wm.image_path, work.name("source"),
                                        {.min_width = overlay_width});
  if (!read) return std::unexpected(fmt::format("watermark image load failed: {}", read.error()));
  if (!*read)
    return std::unexpected(
        fmt::format("watermark image is not a picture the program reads: {}", wm.image_path));
  if (**read != fs::path(wm.image_path)) work.add(**read);
  fs::path current = work.next("scaled.png");
  if (auto r = run(vips::build_scale_thumbnail_args(**read, current, overlay_width), current); !r)
    return std::unexpected(fmt::format("watermark image load failed: {}", r.error()));

  // Bands: end with sRGB plus alpha.
  std::uint32_t bands = vips::vips_header_field(vips_path, current, "bands").value_or(4);
  if (bands <= 2) {
    const fs::path next = work.next("srgb.png");
    if (auto r = run(vips::build_colourspace_args(current, next), next); !r)
      return std::unexpected(r.error());
    current = next;
    bands = vips::vips_header_field(vips_path, current, "bands").value_or(3);
  }
  if (bands == 3) {
    const fs::path next = work.next("alpha.png");
    if (auto r = run(vips::build_bandjoin_const_args(current, next), next); !r)
      return std::unexpected(r.error());
    current = next;
  } else if (bands != 4) {
    return std::unexpected(fmt::format("watermark: unsupported {}-band overlay image", bands));
  }

  if (wm.opacity <= 99) {
    if (support.opacity) {
      const fs::path next = work.next("opacity.png");
      if (auto r = run(vips::build_linear_args(current, next, 4, wm.opacity), next); !r)
        return std::unexpected(r.error());
      current = next;
    } else {
      logger()->warn("watermark opacity degraded to opaque: vips lacks linear/bandjoin_const");
    }
  }

  // Placement inside the margins, then the margins themselves.
  const std::uint64_t twice = std::min<std::uint64_t>(std::uint64_t{wm.margin} * 2,
                                                      std::numeric_limits<std::uint32_t>::max());
  const auto inner = [&](std::uint32_t side) {
    const std::uint64_t left = side > twice ? side - twice : 0;
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(left, 1));
  };
  {
    const fs::path next = work.next("canvas.png");
    if (auto r = run(vips::build_gravity_args(current, next, watermark_direction(wm.gravity),
                                              inner(W), inner(H)),
                     next);
        !r)
      return std::unexpected(r.error());
    current = next;
  }
  if (wm.margin != 0) {
    const fs::path next = work.next("frame.png");
    if (auto r = run(vips::build_gravity_args(current, next, "centre", W, H), next); !r)
      return std::unexpected(r.error());
    current = next;
  }
  if (pages > 1) {
    const fs::path next = work.next("tiled.png");
    if (auto r = run(vips::build_replicate_args(current, next, pages), next); !r)
      return std::unexpected(r.error());
    current = next;
  }

  // Composite into a lossless intermediate, then let the output's own saver write the final
  // file with the encoder options: compositing straight into the output would re-encode it
  // with the tool's defaults (a lossless WebP turning lossy, a low-quality trial going to 75).
  // A fresh name, made exclusively: never a file a link planted beside the output points to.
  auto made = create_work_file(output);
  if (!made) return std::unexpected(fmt::format("watermark composite failed: {}", made.error()));
  const fs::path& sibling = made->path();
  const auto fail_composite = [&](const std::string& message) {
    return std::unexpected(fmt::format("watermark composite failed: {}", made->discard(message)));
  };
  std::optional<vips::Args> save;
  fs::path composite = sibling;
  if (const auto saver = vips::saver_operation_name(format)) {
    const fs::path intermediate = work.next("composite.v");
    const std::string help = vips::vips_operation_help(help_cache, vips_path, *saver);
    save = vips::build_vips_save_args(with_fresh_palette(encoder_settings, format), format,
                                      intermediate, sibling, help, false);
    if (save) composite = intermediate;
  }
  // A grey output comes out of the composite in colour but would keep its grey profile, which
  // describes one channel: JPEG XL refuses to write that, and other formats would carry a
  // profile that does not fit their pixels. Such a base goes to sRGB through its profile first.
  fs::path base = output;
  if (const auto header = vips::header_fields(vips_path, output); grey_with_profile(header)) {
    base = work.next("base.v");
    const int depth = header.field("format") == "ushort" ? 16 : 8;
    if (auto r = run(vips::build_icc_srgb_args(output, base, depth, pages >= 2), base); !r)
      return fail_composite(r.error());
  }
  if (auto r = run(vips::build_composite2_args(base, current, composite, pages >= 2), composite);
      !r)
    return fail_composite(r.error());
  if (save)
    if (auto r = run(*save, sibling); !r) return fail_composite(r.error());

  return move_into_place(*made, output);
}

}  // namespace glimmerfold::infra::processor
