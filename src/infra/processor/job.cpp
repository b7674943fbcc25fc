#include "infra/processor/job.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <system_error>

#include "infra/pdf/ghostscript.hpp"
#include "infra/processor/codes.hpp"
#include "infra/processor/colour.hpp"
#include "infra/processor/events.hpp"
#include "infra/processor/exif_orientation.hpp"
#include "infra/processor/metadata.hpp"
#include "infra/processor/naming.hpp"
#include "infra/processor/outcome.hpp"
#include "infra/processor/pdf_path.hpp"
#include "infra/processor/plain_copy.hpp"
#include "infra/processor/watermark.hpp"
#include "infra/processor/work_files.hpp"
#include "infra/target_size/target_size.hpp"
#include "infra/vips/builders.hpp"
#include "infra/vips/probes.hpp"
#include "infra/vips/run_command.hpp"
#include "infra/vision/vision_stage.hpp"
#include "infra/work/notify.hpp"
#include "infra/work/temp_dir.hpp"
#include "infra/work/uuid.hpp"
#include "log.hpp"
#include "platform/error_codes.hpp"
#include "platform/fs.hpp"
#include "platform/os_error.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::processor {
namespace fs = std::filesystem;
namespace {

using Fail = std::unexpected<std::string>;

std::optional<std::uint64_t> file_size_if_readable(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  return size;
}

// Deletes the job's private intermediate files however the step that made them ends.
class Intermediates {
 public:
  Intermediates() = default;
  Intermediates(const Intermediates&) = delete;
  Intermediates& operator=(const Intermediates&) = delete;
  ~Intermediates() {
    for (const auto& p : paths_) platform::remove_quietly(p);
  }
  fs::path add(fs::path p) {
    paths_.push_back(p);
    return p;
  }

 private:
  std::vector<fs::path> paths_;
};

}  // namespace

std::expected<void, std::string> OutputClaims::claim(const fs::path& output,
                                                     const fs::path& source) {
  // By where the writing lands: two names that lead to one file clash.
  const fs::path key = written_file(output, source);
  std::lock_guard lock(mutex_);
  const auto [at, fresh] = owners_.try_emplace(key, source);
  if (fresh || at->second == source) return {};
  return std::unexpected(fmt::format("output name clash: {} is also the output of {}",
                                     platform::path_display(output),
                                     platform::path_display(at->second)));
}

namespace {

std::string with_user_names(std::string text, const work::QueueItem& item) {
  const std::string backup = item.backup_path.string(), source = item.source_path.string();
  if (backup.empty()) return text;
  for (auto at = text.find(backup); at != std::string::npos;
       at = text.find(backup, at + source.size()))
    text.replace(at, backup.size(), source);
  return text;
}

struct RasterPlan {
  std::string target_text;
  std::string format;
  bool gif_source = false;
  bool multipage_webp = false;
  bool animated = false;
  // An animated source written in a format that animates (WebP, GIF) keeps its frames.
  bool animated_output = false;
  bool target_active = false;
};

class JobTools {
 public:
  explicit JobTools(const FileJobInput& in) : in_(in) {}

  // A tool's text names the user's file, never the backup copy the tool read.
  std::expected<void, std::string> run(const vips::Args& args, const fs::path& out) const {
    auto ran = vips::run_vips_command(in_.vips_path, args, out, in_.vips_concurrency);
    if (ran) return ran;
    return Fail(with_user_names(std::move(ran.error()), in_.item));
  }
  std::string help(std::string_view op) const {
    return vips::vips_operation_help(in_.help_cache, in_.vips_path, op);
  }
  const config::AppConfig& settings() const { return in_.settings; }
  void notify(std::string_view level, std::string_view code, std::string_view text) const {
    work::emit_notify(in_.events, level, code, fmt::format("{}: {}", in_.item.name, text));
  }
  std::expected<void, std::string> watermark(const fs::path& file,
                                             const config::AppConfig& encoder_settings) const {
    return apply_watermark(in_.events, in_.settings.watermark, in_.vips_path, file, in_.help_cache,
                           encoder_settings, in_.vips_concurrency);
  }

 private:
  const FileJobInput& in_;
};

// Runs a save; a JPEG XL save that the encoder aborts (libjxl 0.7 trips an internal assertion at
// the highest efforts on some images) is tried once more at effort 7.
std::expected<void, std::string> run_save(const JobTools& tools, vips::Args args,
                                          const fs::path& out) {
  auto ran = tools.run(args, out);
  if (ran) return ran;
  auto retry = vips::jxl_retry_args(args);
  if (!retry) return ran;
  glimmerfold::log::get(kLogTarget)
      ->warn("jxl save failed at effort {}, retrying at effort {}: {}", retry->effort,
             vips::kJxlRetryEffort, ran.error());
  return tools.run(retry->args, out);
}

std::expected<void, std::string> claim_output(const FileJobInput& in, const fs::path& out) {
  if (!in.claims) return {};
  return in.claims->claim(out, in.item.source_path);
}

// Writes one size output from `source`: the thumbnail (upright, like every thumbnail of vips) and
// its sharpen into private lossless intermediates, then the output's own saver with the plan's
// encoder options and metadata choice into a work file beside the output, renamed into place once
// everything succeeded.
std::expected<void, std::string> write_size_output(const FileJobInput& in, const JobTools& tools,
                                                   const RasterPlan& plan, const fs::path& source,
                                                   const config::SizeSpec& spec,
                                                   const vips::ThumbnailOptions& options,
                                                   bool sharpen, const std::string& saver_help,
                                                   JobOutputs& outputs) {
  const std::string tag = fmt::format("{}x{}", spec.width.value_or(0), spec.height.value_or(0));
  const fs::path out = output_file_path(in.settings, in.item.name, plan.format, tag,
                                        in.item.source_path, in.base_directories);
  if (!spec.width && !spec.height) return {};
  if (auto claimed = claim_output(in, out); !claimed) return claimed;
  const auto dir = work::ensure_app_temp_dir();
  if (!dir) return Fail(dir.error());
  Intermediates intermediates;
  const std::string uuid = work::new_uuid_v4();
  const fs::path resized = intermediates.add(*dir / fmt::format("glimmerfold.size.{}.v", uuid));
  // Elsewhere an animation gives its first frame, at its own aspect ratio.
  const auto args = vips::build_thumbnail_args(source, resized, spec, plan.animated_output,
                                               plan.animated_output, options);
  if (auto r = tools.run(*args, resized); !r) return r;
  fs::path save_input = resized;
  if (sharpen) {
    const fs::path sharpened =
        intermediates.add(*dir / fmt::format("glimmerfold.sharpen.{}.v", uuid));
    if (auto r = tools.run(vips::build_sharpen_args(resized, sharpened), sharpened); !r) return r;
    save_input = sharpened;
  }
  const auto work = create_work_file(out);
  if (!work) return Fail(work.error());
  // The frames of an animation travel in the intermediate's page height.
  const auto save =
      vips::build_vips_save_args(in.settings, plan.format, save_input, *work, saver_help, false);
  std::expected<void, std::string> done =
      save ? run_save(tools, *save, *work)
           : Fail(fmt::format("unsupported target format: {}", plan.format));
  if (done) done = finish_output_metadata(in.settings, plan.format, *work, true);
  if (done && in.settings.watermark.enable) done = tools.watermark(*work, in.settings);
  if (!done) {
    platform::remove_quietly(*work);
    return done;
  }
  if (auto moved = move_into_place(*work, out); !moved) return moved;
  outputs.add(out);
  return {};
}

// The file every output of the job is encoded from: `vision_path`, or the colour step's
// intermediate made from it when the output format would not show its pixels as they are.
std::expected<fs::path, std::string> colour_step(const JobTools& tools, const RasterPlan& plan,
                                                 const PixelFacts& facts,
                                                 const fs::path& vision_path,
                                                 const std::string& saver_help,
                                                 Intermediates& files) {
  // In the folder ensure gives, which is another one when another user holds the usual name.
  const auto dir = work::ensure_app_temp_dir();
  const fs::path out = (dir ? *dir : work::app_temp_dir()) /
                       fmt::format("glimmerfold.colour.{}.v", work::new_uuid_v4());
  const auto args = colour_step_args(facts, tools.settings(), plan.format, saver_help, vision_path,
                                     out, plan.animated_output);
  if (!args) return vision_path;
  if (!dir) return Fail(dir.error());
  if (auto r = tools.run(*args, files.add(out)); !r) return Fail(r.error());
  return out;
}

// A GIF saver reads every page of a paged source (TIFF, HEIF), which vips can only stack when
// they have one size. A source whose pages differ gives its first page, as every other output
// format takes: a lossless intermediate of that page, or `source` itself when it needs none.
std::expected<fs::path, std::string> first_page_unless_pages_agree(const FileJobInput& in,
                                                                   const JobTools& tools,
                                                                   const RasterPlan& plan,
                                                                   const fs::path& source,
                                                                   Intermediates& files) {
  if (plan.format != "gif" || plan.animated || !vips::loader_takes_pages(source)) return source;
  if (vips::pages_agree(in.vips_path, source,
                        {.stop = in.cancel, .time_limit = std::chrono::seconds(60)}))
    return source;
  if (in.cancel.stop_requested()) return Fail(std::string(platform::kCancelled));
  const auto dir = work::ensure_app_temp_dir();
  if (!dir) return Fail(dir.error());
  const fs::path out = files.add(*dir / fmt::format("glimmerfold.page.{}.v", work::new_uuid_v4()));
  if (auto r = tools.run(vips::build_copy_args(source, out, in.settings.svg_dpi), out); !r)
    return Fail(r.error());
  return out;
}

// Whether the main output needs the job's own rotation: only when its source says it is not
// upright (files whose orientation cannot be read from their bytes are asked of vips).
bool wants_autorotation(const FileJobInput& in, const JobTools& tools, const RasterPlan& plan,
                        const vision::VisionOutcome& vision) {
  if (vision.autorotated || plan.animated) return false;
  if (!vips::saver_operation_name(platform::ascii_lower(in.item.ext))) return false;
  const auto orientation = read_exif_orientation(vision.path);
  if (orientation == 1) return false;
  return vips::help_text_has_usage(tools.help("autorot"));
}

// Steps from the save to the target-size search, all on `work`; the caller renames it into
// place only when they all succeeded.
std::expected<void, std::string> write_main_output(const FileJobInput& in, const JobTools& tools,
                                                   const RasterPlan& plan,
                                                   const fs::path& save_input, const fs::path& work,
                                                   const std::string& saver_help,
                                                   const std::string& thumbnail_help,
                                                   bool upright) {
  const auto args = vips::build_vips_save_args(in.settings, plan.format, save_input, work,
                                               saver_help, plan.animated_output);
  if (!args) return Fail(fmt::format("unsupported target format: {}", plan.format));
  if (auto r = run_save(tools, *args, work); !r) return r;
  if (auto r = finish_output_metadata(in.settings, plan.format, work, upright); !r) return r;
  if (in.settings.watermark.enable) {
    if (auto w = tools.watermark(work, in.settings); !w) return w;
  }
  const auto& target = in.settings.target_size;
  const auto size = file_size_if_readable(work);
  if (!target_size::should_search_target_size(target, size)) return {};
  target_size::TargetSizeContext ctx{
      .source_width = target.allow_downscale
                          ? vips::vips_header_field(in.vips_path, save_input, "width")
                          : std::nullopt,
      .settings = in.settings,
      .save_input = save_input,
      .output_path = work,
      .output_format = plan.format,
      .saver_help = saver_help,
      .thumbnail_help = thumbnail_help,
      .cancel = in.cancel,
      .normal_size = *size,
      .animated_webp = plan.animated_output && plan.format == "webp",
      .animated = plan.animated_output};
  target_size::TrialWatermark watermark;
  if (in.settings.watermark.enable)
    watermark = [&in](const fs::path& file, const config::AppConfig& encoder_settings) {
      return apply_watermark(in.events, in.settings.watermark, in.vips_path, file, in.help_cache,
                             encoder_settings, in.vips_concurrency);
    };
  const auto outcome = target_size::run_target_size_search(ctx, target, watermark, in.vips_path,
                                                           in.vips_concurrency);
  if (!outcome) return Fail(outcome.error());
  target_size::log_target_size_outcome(in.item.name, target.bytes, *outcome);
  return {};
}

JobResult process_raster(const FileJobInput& in) {
  const auto log = glimmerfold::log::get(kLogTarget);
  const JobTools tools(in);
  const auto& s = in.settings;
  const auto& item = in.item;

  RasterPlan plan;
  plan.target_text = s.convert_enable ? s.target : "originType";
  plan.format = resolve_output_format(plan.target_text, item.mime);
  plan.gif_source = item.mime == "image/gif";
  plan.multipage_webp =
      item.mime == "image/webp" && vips::is_multipage_image(in.vips_path, item.backup_path);
  plan.animated = plan.gif_source || plan.multipage_webp;
  plan.target_active = s.target_size.enabled && s.target_size.bytes > 0;

  if (s.watermark.enable) {
    if (s.watermark.image_path.empty())
      return Fail(std::string("watermark enabled but no image selected"));
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(s.watermark.image_path), ec))
      return Fail(fmt::format("watermark image not found: {}", s.watermark.image_path));
  }

  auto staged = vision::run_vision_stage({.vips_path = in.vips_path,
                                          .events = in.events,
                                          .settings = s,
                                          .item = item,
                                          .help_cache = in.help_cache,
                                          .cancel = in.cancel,
                                          .source_is_gif = plan.gif_source,
                                          .source_is_multipage_webp = plan.multipage_webp,
                                          .vips_concurrency = in.vips_concurrency});
  if (!staged) return Fail(staged.error());
  const vision::VisionOutcome vision = std::move(*staged);

  if (vision.cut_out) {
    const std::string with_alpha = vision::cutout_output_format(plan.format);
    if (with_alpha != plan.format) {
      tools.notify("info", kCutoutSavedAsPng, "cutout needs alpha, saved as PNG");
      plan.format = with_alpha;
    }
  }
  plan.animated_output = plan.animated && (plan.format == "webp" || plan.format == "gif");
  const bool pass_through =
      !s.convert_enable && !s.watermark.enable && !vision.engine_applied && !plan.target_active;
  if (!pass_through && plan.target_text == "originType" &&
      (item.mime == "image/bmp" || item.mime == "image/svg+xml"))
    tools.notify("info", kNoEncoderSavedAsPng, "source format has no encoder, saved as PNG");

  const std::string thumbnail_help = tools.help("thumbnail");
  const auto saver = vips::saver_operation_name(plan.format);
  const std::string saver_help = saver ? tools.help(*saver) : std::string();
  vips::ThumbnailOptions thumb{
      .help_text = thumbnail_help, .svg_dpi = s.svg_dpi, .linear = s.high_quality_resize};
  const bool sharpen = s.high_quality_resize && vips::help_text_has_usage(tools.help("sharpen"));

  const fs::path out = output_file_path(s, item.name, plan.format, std::nullopt, item.source_path,
                                        in.base_directories);
  // A file whose output name another file of the batch has fails before it writes anything.
  if (!pass_through)
    if (auto claimed = claim_output(in, out); !claimed) return Fail(claimed.error());

  const PixelFacts facts = read_pixel_facts(in.vips_path, vision.path, in.cancel);
  if (in.cancel.stop_requested()) return Fail(std::string(platform::kCancelled));
  Intermediates colour_files;
  fs::path source = vision.path;
  const bool any_size = std::ranges::any_of(s.sizes, [](const config::SizeSpec& spec) {
    return spec.width.has_value() || spec.height.has_value();
  });
  if (!pass_through || any_size) {
    auto coloured = colour_step(tools, plan, facts, vision.path, saver_help, colour_files);
    if (!coloured) return Fail(coloured.error());
    source = *coloured;
  }
  if (!pass_through) {
    auto paged = first_page_unless_pages_agree(in, tools, plan, source, colour_files);
    if (!paged) return Fail(paged.error());
    source = *paged;
  }

  JobOutputs outputs(item.source_path);
  for (const auto& spec : s.sizes) {
    if (in.cancel.stop_requested()) return Fail(std::string(platform::kCancelled));
    if (auto r =
            write_size_output(in, tools, plan, source, spec, thumb, sharpen, saver_help, outputs);
        !r)
      return Fail(r.error());
  }

  if (pass_through) {
    Intermediates plain_files;
    const auto bytes = source_bytes_for_copy(in, plan.format, facts);
    if (!bytes) return Fail(bytes.error());
    if (*bytes != item.backup_path) plain_files.add(*bytes);
    if (auto r = copy_source_to_output(in.events, s, item, in.base_directories, in.claims,
                                       *bytes == item.backup_path ? nullptr : &*bytes);
        !r)
      return Fail(r.error());
    outputs.keep();
    if (*bytes == item.backup_path) return 0;
    return static_cast<std::int64_t>(item.size) -
           static_cast<std::int64_t>(platform::file_size_or_zero(*bytes));
  }
  if (in.cancel.stop_requested()) return Fail(std::string(platform::kCancelled));

  if (!saver) return Fail(fmt::format("unsupported target format: {}", plan.format));

  fs::path save_input = source;
  std::optional<fs::path> autorot_file;
  if (wants_autorotation(in, tools, plan, vision)) {
    if (auto dir = work::ensure_app_temp_dir(); !dir) {
      log->warn("autorot failed, save without rotation ({}): {}", item.name, dir.error());
    } else {
      // A lossless work file: the rotation must not add a generation of lossy encoding.
      const fs::path rotated = *dir / fmt::format("glimmerfold.autorot.{}.v", work::new_uuid_v4());
      if (auto r = tools.run(vips::build_autorot_args(source, rotated), rotated)) {
        save_input = rotated;
        autorot_file = rotated;
      } else {
        log->warn("autorot failed, save without rotation ({}): {}", item.name, r.error());
      }
    }
  }

  const bool upright = vision.autorotated || autorot_file.has_value();
  const auto work = create_work_file(out, item.source_path);
  auto written = work ? write_main_output(in, tools, plan, save_input, *work, saver_help,
                                          thumbnail_help, upright)
                      : Fail(work.error());
  if (autorot_file) {
    std::error_code ec;
    fs::remove(*autorot_file, ec);
    if (ec)
      log->debug("autorot temp cleanup failed ({}): {}", platform::path_display(*autorot_file),
                 platform::os_error_text(ec));
  }
  if (written) written = move_into_place(*work, out, item.source_path);
  if (!written) {
    if (work) platform::remove_quietly(*work);
    return Fail(written.error());
  }
  outputs.add(out);

  auto reported =
      revert_if_larger_and_report(in, {.path = out,
                                       .format = plan.format,
                                       .engine_applied = vision.engine_applied,
                                       .revert_log = "result larger than source, reverted",
                                       .source_facts = &facts});
  if (reported) outputs.keep();
  return reported;
}

}  // namespace

JobResult process_file(const FileJobInput& input) {
  const vips::RunningVipsJob running;
  if (pdf::is_pdf_source(input.item.mime, input.item.ext)) return process_pdf(input);
  return process_raster(input);
}

}  // namespace glimmerfold::infra::processor
