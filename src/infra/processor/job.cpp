#include "infra/processor/job.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <functional>
#include <system_error>

#include "infra/processor/codes.hpp"
#include "infra/processor/colour.hpp"
#include "infra/processor/events.hpp"
#include "infra/processor/exif_orientation.hpp"
#include "infra/processor/image_container.hpp"
#include "infra/processor/judged_read.hpp"
#include "infra/processor/metadata.hpp"
#include "infra/processor/naming.hpp"
#include "infra/processor/outcome.hpp"
#include "infra/processor/pages.hpp"
#include "infra/processor/pdf_path.hpp"
#include "infra/processor/plain_copy.hpp"
#include "infra/processor/raster_plan.hpp"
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

class JobTools {
 public:
  explicit JobTools(const FileJobInput& in) : in_(in) {}

  // A tool's text names the user's file, never the backup copy the tool read.
  std::expected<void, std::string> run(const vips::Args& args, const fs::path& out) const {
    auto ran = vips::run_vips_command(in_.vips_path, args, out, in_.vips_concurrency, modules_);
    if (ran) return ran;
    return Fail(with_user_names(std::move(ran.error()), in_.item));
  }
  std::string help(std::string_view op) const {
    return vips::vips_operation_help(in_.help_cache, in_.vips_path, op);
  }
  const config::AppConfig& settings() const { return in_.settings; }
  // From here on the job's commands read only what `loader` reads and write only what `saver`
  // writes (and the job's own lossless intermediates): vips needs no other of its modules.
  void only_modules_of(std::string_view loader, std::string_view saver) {
    modules_ = vips::modules_for({loader, saver});
  }
  void notify(std::string_view level, std::string_view code, std::string_view text) const {
    work::emit_file_notify(in_.events, level, code, in_.item, text);
  }
  std::expected<void, std::string> watermark(const fs::path& file,
                                             const config::AppConfig& encoder_settings) const {
    return apply_watermark(in_.events, in_.settings.watermark, in_.vips_path, file, in_.help_cache,
                           encoder_settings, in_.vips_concurrency);
  }

 private:
  const FileJobInput& in_;
  std::optional<vips::Modules> modules_;
};

// Runs a save; a save that its saver aborts is tried once more as the format's row says (JPEG
// XL at a lower effort).
std::expected<void, std::string> run_save(const JobTools& tools, vips::Args args,
                                          const fs::path& out) {
  auto ran = tools.run(args, out);
  if (ran) return ran;
  auto retry = vips::save_retry_args(args);
  if (!retry) return ran;
  glimmerfold::log::get(kLogTarget)->warn("{}", vips::save_retry_warning(*retry, ran.error()));
  return tools.run(retry->args, out);
}

std::expected<void, std::string> claim_output(const FileJobInput& in, const fs::path& out) {
  if (!in.claims) return {};
  return in.claims->claim(out, in.item.source_path);
}

// What an output is encoded from and how.
struct Encoding {
  const fs::path& input;
  const fs::path& out;
  bool animated = false;  // the saver writes every frame of `input`
  bool upright = true;    // the pixels stand as they are shown: the orientation tag goes
  bool resized = false;   // smaller or cut: no thumbnail of the source fits it
};

// A step on the encoded work file before it is renamed into place.
using WorkFileStep = std::function<std::expected<void, std::string>(const fs::path& work)>;

// The encode of every output: the plan's saver with its encoder options, the watermark and the
// metadata choice into a work file beside `e.out`, then `last` on that file; renamed into place
// only when every step succeeded, else removed.
std::expected<void, std::string> encode_output(const FileJobInput& in, const JobTools& tools,
                                               const RasterPlan& plan,
                                               const std::string& saver_help, const Encoding& e,
                                               const WorkFileStep& last = {}) {
  auto work = create_work_file(e.out, in.item.source_path);
  if (!work) return Fail(work.error());
  const fs::path& file = work->path();
  const auto encoded = [&]() -> std::expected<void, std::string> {
    const auto args =
        vips::build_vips_save_args(in.settings, plan.format, e.input, file, saver_help, e.animated);
    if (!args) return Fail(fmt::format("unsupported target format: {}", plan.format));
    if (auto r = run_save(tools, *args, file); !r) return r;
    // The watermark saves the file again: the metadata step comes after it.
    if (in.settings.watermark.enable) {
      if (auto w = tools.watermark(file, in.settings); !w) return w;
    }
    if (auto r = finish_output_metadata(in.settings, plan.format, file,
                                        {.upright = e.upright,
                                         .resized = e.resized,
                                         .source = in.item.backup_path,
                                         .saver_help = saver_help,
                                         .stop = in.cancel});
        !r)
      return r;
    if (last) return last(file);
    return {};
  }();
  if (!encoded) return Fail(work->discard(encoded.error()));
  return move_into_place(*work, e.out, source_file(in.item));
}

// The tools' help texts and resize choices every output of the job shares.
struct EncodeTools {
  std::string thumbnail_help;
  std::optional<std::string> saver;
  std::string saver_help;
  vips::ThumbnailOptions thumbnail;
  bool sharpen = false;
};

EncodeTools encode_tools(const JobTools& tools, const RasterPlan& plan) {
  const auto& s = tools.settings();
  EncodeTools e;
  e.thumbnail_help = tools.help("thumbnail");
  e.saver = vips::saver_operation_name(plan.format);
  if (e.saver) e.saver_help = tools.help(*e.saver);
  e.thumbnail = {
      .help_text = e.thumbnail_help, .svg_dpi = s.svg_dpi, .linear = s.high_quality_resize};
  e.sharpen = s.high_quality_resize && vips::help_text_has_usage(tools.help("sharpen"));
  return e;
}

// Writes one size output from `source`: the thumbnail (upright, like every thumbnail of vips) and
// its sharpen into private lossless intermediates, then the encode.
std::expected<void, std::string> write_size_output(const FileJobInput& in, const JobTools& tools,
                                                   const RasterPlan& plan, const EncodeTools& enc,
                                                   const SizeOutput& size, const fs::path& source,
                                                   JobOutputs& outputs) {
  if (auto claimed = claim_output(in, size.path); !claimed) return claimed;
  const auto dir = work::ensure_app_temp_dir();
  if (!dir) return Fail(dir.error());
  Intermediates intermediates;
  const std::string uuid = work::new_uuid_v4();
  const fs::path resized = intermediates.add(*dir / fmt::format("glimmerfold.size.{}.v", uuid));
  // An animation's crop keeps every frame, each cut to the box on its own.
  std::optional<vips::PageGeometry> pages;
  if (plan.animated_output && vips::size_crops(size.spec))
    pages = vips::animation_pages(vips::header_fields(in.vips_path, source, {.stop = in.cancel}));
  if (pages) {
    const fs::path stem = *dir / fmt::format("glimmerfold.size.{}", uuid);
    const fs::path cover = intermediates.add(stem.string() + ".cover.v");
    if (auto r = tools.run(
            vips::build_cover_thumbnail_args(source, cover, size.spec, *pages, enc.thumbnail),
            cover);
        !r)
      return r;
    const auto covered =
        vips::animation_pages(vips::header_fields(in.vips_path, cover, {.stop = in.cancel}));
    if (!covered) return Fail(fmt::format("cannot read the frames of {}", cover.string()));
    auto crop = vips::build_page_crop_args(cover, resized, size.spec, *covered, stem);
    for (auto& file : crop.work_files) intermediates.add(std::move(file));
    for (const auto& args : crop.commands)
      if (auto r = tools.run(args, resized); !r) return r;
  } else {
    // Elsewhere an animation gives its first frame, at its own aspect ratio.
    const auto args =
        vips::build_thumbnail_args(source, resized, size.spec, plan.animated_output, enc.thumbnail);
    if (auto r = tools.run(*args, resized); !r) return r;
  }
  fs::path save_input = resized;
  if (enc.sharpen) {
    const fs::path sharpened =
        intermediates.add(*dir / fmt::format("glimmerfold.sharpen.{}.v", uuid));
    if (auto r = tools.run(vips::build_sharpen_args(resized, sharpened), sharpened); !r) return r;
    save_input = sharpened;
  }
  // The frames of an animation travel in the intermediate's page height.
  if (auto r = encode_output(in, tools, plan, enc.saver_help,
                             {.input = save_input, .out = size.path, .resized = true});
      !r)
    return r;
  outputs.add(size.path);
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

// A saver that reads every page of a paged source (GIF's and TIFF's, of a TIFF or HEIF) needs
// pages that vips can stack, of one size (a paged source's are). A source whose pages differ
// gives its first page, as every other output format takes: a lossless intermediate of that page,
// or `source` itself when it needs none.
std::expected<fs::path, std::string> first_page_unless_pages_agree(const FileJobInput& in,
                                                                   const JobTools& tools,
                                                                   const RasterPlan& plan,
                                                                   const fs::path& source,
                                                                   Intermediates& files) {
  if (plan.source.animated() || plan.source.paged ||
      !vips::saver_reads_frames(plan.format, source, false))
    return source;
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

// The pixels the outputs are encoded from: the vision stage's file through the colour step and,
// for a GIF of a paged source, its first page. A pass-through with no size output encodes
// nothing and reads the vision stage's file as it is.
std::expected<fs::path, std::string> encode_source(const FileJobInput& in, const JobTools& tools,
                                                   const RasterPlan& plan, const PixelFacts& facts,
                                                   const fs::path& vision_path,
                                                   const EncodeTools& enc, Intermediates& files) {
  fs::path source = vision_path;
  if (!plan.pass_through || !plan.sizes.empty()) {
    auto coloured = colour_step(tools, plan, facts, vision_path, enc.saver_help, files);
    if (!coloured) return coloured;
    source = *coloured;
  }
  if (plan.pass_through) return source;
  return first_page_unless_pages_agree(in, tools, plan, source, files);
}

// Whether the main output needs the job's own rotation: only when its source says it is not
// upright (files whose orientation cannot be read from their bytes are asked of vips).
bool wants_autorotation(const FileJobInput& in, const JobTools& tools, const RasterPlan& plan,
                        const vision::VisionOutcome& vision) {
  // Pages that travel together are not turned as one picture.
  if (vision.autorotated || plan.source.animated() || plan.animated_output) return false;
  if (!vips::saver_operation_name(platform::ascii_lower(in.item.ext))) return false;
  const auto orientation = read_exif_orientation(vision.path);
  if (orientation == 1) return false;
  return vips::help_text_has_usage(tools.help("autorot"));
}

// The target-size search on the main output's encoded `work`, when the settings ask for one and
// the encode is larger than the target.
std::expected<void, std::string> target_size_step(const FileJobInput& in, const RasterPlan& plan,
                                                  const EncodeTools& enc,
                                                  const fs::path& save_input, bool upright,
                                                  const fs::path& work) {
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
      .saver_help = enc.saver_help,
      .thumbnail_help = enc.thumbnail_help,
      .cancel = in.cancel,
      .normal_size = *size,
      .animated = plan.animated_output,
      .upright = upright,
      .finish_output = [&](const fs::path& file, const config::AppConfig& settings, bool resized,
                           bool pixels_upright) {
        return finish_output_metadata(settings, plan.format, file,
                                      {.upright = pixels_upright,
                                       .resized = resized,
                                       .source = in.item.backup_path,
                                       .saver_help = enc.saver_help,
                                       .stop = in.cancel});
      }};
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

// Pages or frames of the source that its main output does not hold.
struct DroppedPages {
  std::uint32_t kept = 0;
  PageCount source;
};

bool replaces_source(const fs::path& output, const fs::path& source) {
  return written_file(output, source) == written_file(source, source);
}

// Counts the pages of the encoded main output `work` when its source has more than one. An
// output that would replace the source and holds fewer is not written: the source stays as it
// is and the job fails with its code; any other output stands, noted in `dropped`.
std::expected<void, std::string> pages_step(const FileJobInput& in, const RasterPlan& plan,
                                            const PageCount& source_pages, const fs::path& work,
                                            std::optional<DroppedPages>& dropped) {
  if (source_pages.count <= 1) return {};
  const std::uint32_t kept = count_pages(in.vips_path, work).count;
  if (kept >= source_pages.count) return {};
  if (replaces_source(plan.output, in.item.source_path)) {
    glimmerfold::log::get(kLogTarget)
        ->info("{}: left as it is: its {} {} cannot all be written as {} ({} would be kept)",
               in.item.name, source_pages.count, pages_word(source_pages), plan.format, kept);
    return Fail(std::string(kPagesNotKept));
  }
  dropped = DroppedPages{.kept = kept, .source = source_pages};
  return {};
}

// The main output: the job's rotation when its source needs one (into a lossless intermediate,
// so it adds no generation of lossy encoding; a rotation that fails is logged and skipped), the
// encode, the target-size search, then the count of its pages.
std::expected<void, std::string> write_main_output(const FileJobInput& in, const JobTools& tools,
                                                   const RasterPlan& plan, const EncodeTools& enc,
                                                   const fs::path& source,
                                                   const vision::VisionOutcome& vision,
                                                   const PageCount& source_pages,
                                                   std::optional<DroppedPages>& dropped) {
  const auto log = glimmerfold::log::get(kLogTarget);
  fs::path save_input = source;
  bool rotated = false;
  if (wants_autorotation(in, tools, plan, vision)) {
    if (auto dir = work::ensure_app_temp_dir(); !dir) {
      log->warn("autorot failed, save without rotation ({}): {}", in.item.name, dir.error());
    } else {
      const fs::path file = *dir / fmt::format("glimmerfold.autorot.{}.v", work::new_uuid_v4());
      if (auto r = tools.run(vips::build_autorot_args(source, file), file)) {
        save_input = file;
        rotated = true;
      } else {
        platform::remove_quietly(file);
        log->warn("autorot failed, save without rotation ({}): {}", in.item.name, r.error());
      }
    }
  }
  const bool upright = vision.autorotated || rotated;
  auto written =
      encode_output(in, tools, plan, enc.saver_help,
                    {.input = save_input,
                     .out = plan.output,
                     .animated = plan.animated_output,
                     .upright = upright},
                    [&](const fs::path& work) -> std::expected<void, std::string> {
                      if (auto r = target_size_step(in, plan, enc, save_input, upright, work); !r)
                        return r;
                      return pages_step(in, plan, source_pages, work, dropped);
                    });
  // The rotated intermediate goes whatever the save came to; one that cannot be deleted is left
  // to the stale-file sweep and changes nothing of the result.
  if (rotated && ::unlink(save_input.c_str()) != 0)
    log->debug("autorot temp cleanup failed ({}): {}", platform::path_display(save_input),
               platform::os_error_text(errno));
  return written;
}

// A pass-through: the source's bytes (with the metadata choice applied where that needs no new
// encode) copied to the output. Saves the bytes the copy left out; the output keeps the source's
// format.
JobResult copy_step(const FileJobInput& in, const RasterPlan& plan, const PixelFacts& facts,
                    JobOutputs& outputs) {
  const auto& item = in.item;
  Intermediates plain_files;
  const auto bytes = source_bytes_for_copy(in, plan.format, facts);
  if (!bytes) return Fail(bytes.error());
  const bool as_queued = *bytes == item.backup_path;
  if (!as_queued) plain_files.add(*bytes);
  auto copied = copy_source_to_output(in.settings, item, in.base_directories, in.claims,
                                      as_queued ? nullptr : &*bytes);
  if (!copied) return Fail(copied.error());
  outputs.keep();
  const std::int64_t saved =
      as_queued ? 0
                : static_cast<std::int64_t>(item.size) -
                      static_cast<std::int64_t>(platform::file_size_or_zero(*bytes));
  return JobSuccess{.saved = saved, .format = plan.output_format, .written = std::move(*copied)};
}

std::expected<void, std::string> check_watermark(const config::WatermarkConfig& watermark) {
  if (!watermark.enable) return {};
  if (watermark.image_path.empty())
    return Fail(std::string("watermark enabled but no image selected"));
  std::error_code ec;
  if (!fs::is_regular_file(fs::path(watermark.image_path), ec))
    return Fail(fmt::format("watermark image not found: {}", watermark.image_path));
  // vips reads it by its content too.
  const auto container = sniff_file(watermark.image_path);
  if (!container)
    return Fail(fmt::format("read {} failed: {}", watermark.image_path,
                            platform::os_error_text(container.error())));
  if (*container == Container::unknown || *container == Container::pdf)
    return Fail(fmt::format("watermark image is not a picture the program reads: {}",
                            watermark.image_path));
  return {};
}

// What every tool of the job reads: the backup copy, or its copy decoded by the loader of the
// format its bytes are (listed in `files`), so that no other loader of vips reads it.
std::expected<fs::path, std::string> judged_source(const FileJobInput& in, Container container,
                                                   Intermediates& files) {
  const fs::path& backup = in.item.backup_path;
  fs::path stem;
  if (needs_own_loader(container, backup)) {
    const auto dir = work::ensure_app_temp_dir();
    if (!dir) return Fail(dir.error());
    stem = *dir / fmt::format("glimmerfold.read.{}", work::new_uuid_v4());
  }
  auto read = judged_read(in.vips_path, backup, container, stem,
                          {.svg_dpi = in.settings.svg_dpi, .all_pages = true, .stop = in.cancel});
  if (!read) return Fail(with_user_names(std::move(read.error()), in.item));
  if (*read != backup) files.add(*read);
  return read;
}

JobResult process_raster(const FileJobInput& in, Container container) {
  JobTools tools(in);
  const auto cancelled = [] { return std::unexpected(cancelled_job()); };

  Intermediates read_files;
  const auto read = judged_source(in, container, read_files);
  if (!read && in.cancel.stop_requested()) return cancelled();
  if (!read) return Fail(read.error());
  // The later steps read the judged copy; the source's name, type and bytes stay the item's.
  work::QueueItem item = in.item;
  item.backup_path = *read;
  // The pages are counted in the source's own bytes (the judged copy may hold fewer), once: a
  // WebP's frames come from the same count.
  const PageCount pages = count_pages(in.vips_path, in.item.backup_path);
  RasterSource source =
      raster_source(item.mime, [&] { return container == Container::webp && pages.count > 1; });
  source.paged = !source.animated() && pages.count > 1 && pages.loader_reads_all &&
                 vips::pages_agree(in.vips_path, item.backup_path,
                                   {.stop = in.cancel, .time_limit = std::chrono::seconds(60)});
  if (auto checked = check_watermark(in.settings.watermark); !checked) return Fail(checked.error());
  auto staged = vision::run_vision_stage({.vips_path = in.vips_path,
                                          .events = in.events,
                                          .settings = in.settings,
                                          .item = item,
                                          .help_cache = in.help_cache,
                                          .cancel = in.cancel,
                                          .source_is_gif = source.gif,
                                          .source_is_multipage_webp = source.multipage_webp,
                                          .vips_concurrency = in.vips_concurrency});
  if (!staged) return Fail(staged.error());
  const vision::VisionOutcome vision = std::move(*staged);

  const RasterPlan plan = plan_raster(
      in.settings, in.item, source,
      {.engine_applied = vision.engine_applied, .cut_out = vision.cut_out}, in.base_directories);
  for (const auto& notice : plan.notices) tools.notify(notice.level, notice.code, notice.text);
  const EncodeTools enc = encode_tools(tools, plan);
  if (const auto loader = judged_loader(container); loader && enc.saver)
    tools.only_modules_of(*loader, *enc.saver);
  // A file whose output name another file of the batch has fails before it writes anything.
  if (!plan.pass_through)
    if (auto claimed = claim_output(in, plan.output); !claimed) return Fail(claimed.error());

  const PixelFacts facts = read_pixel_facts(in.vips_path, vision.path, in.cancel);
  if (in.cancel.stop_requested()) return cancelled();
  Intermediates step_files;
  const auto encoded_from = encode_source(in, tools, plan, facts, vision.path, enc, step_files);
  if (!encoded_from) return Fail(encoded_from.error());

  JobOutputs outputs(item.source_path);
  for (const auto& size : plan.sizes) {
    if (in.cancel.stop_requested()) return cancelled();
    if (auto r = write_size_output(in, tools, plan, enc, size, *encoded_from, outputs); !r)
      return Fail(r.error());
  }
  if (plan.pass_through) return copy_step(in, plan, facts, outputs);

  if (in.cancel.stop_requested()) return cancelled();
  if (!enc.saver) return Fail(fmt::format("unsupported target format: {}", plan.format));
  std::optional<DroppedPages> dropped;
  if (auto written = write_main_output(in, tools, plan, enc, *encoded_from, vision, pages, dropped);
      !written)
    return Fail(written.error());
  outputs.add(plan.output);
  // Said of the file reported; one the source's bytes replace holds every page.
  if (dropped && !should_revert(in.settings.target_size, platform::file_size_or_zero(plan.output),
                                item.size, item.source_path, plan.format, vision.engine_applied))
    tools.notify(
        "info", kPagesDropped,
        fmt::format("{} of its {} {} kept: they cannot all be written as {}", dropped->kept,
                    dropped->source.count, pages_word(dropped->source), plan.format));

  auto done = revert_if_larger(in, {.path = plan.output,
                                    .format = plan.format,
                                    .engine_applied = vision.engine_applied,
                                    .revert_log = "result larger than source, reverted",
                                    .source_facts = &facts});
  if (done) outputs.keep();
  return done;
}

// The road of a file, decided by the bytes of its backup copy alone, whatever its name or type
// says: Ghostscript runs PostScript in a file named like a PDF, and vips picks its loader by the
// content too (a ".jpg" of matrix, FITS or CSV text reaches those parsers). Only a PDF takes the
// PDF road and only a picture of a format the program reads reaches vips.
JobResult process_by_content(const FileJobInput& in) {
  const auto container = sniff_file(in.item.backup_path);
  if (!container)
    return Fail(fmt::format("read {} failed: {}", platform::path_display(in.item.source_path),
                            platform::os_error_text(container.error())));
  if (*container == Container::pdf) return process_pdf(in);
  if (*container == Container::unknown) return Fail(not_a_readable_format(in.item.source_path));
  return process_raster(in, *container);
}

}  // namespace

std::string not_a_readable_format(const fs::path& source) {
  return fmt::format("{} holds no picture or PDF of a format the program reads",
                     platform::path_display(source));
}

JobResult process_file(const FileJobInput& input) {
  const vips::RunningVipsJob running;
  auto result = process_by_content(input);
  // A step that fails once the job is being stopped was stopped (its tool was ended, or it gave
  // up at its check); the text stays the step's own. A failed revert keeps its code: its backup
  // copy may be the one intact copy of the user's bytes.
  if (!result && result.error().code == JobErrorCode::failed && input.cancel.stop_requested())
    result.error().code = JobErrorCode::cancelled;
  return result;
}

}  // namespace glimmerfold::infra::processor
