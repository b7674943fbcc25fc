/*
 * Takes one picture through a chain of child processes, each reading the newest temporary file and
 * writing another: vips turns and converts it, then the engines upscale it and cut it out. Both
 * engines go through one runner, which holds the process-wide permit while the child runs and
 * turns its end into an error text. During the chain a local collector owns the finished files and
 * deletes them when a step fails. On success they pass to the outcome, which deletes them when it
 * is released, so it must outlive all use of its path.
 */
#include "infra/vision/vision_stage.hpp"

#include <fmt/format.h>

#include <optional>
#include <system_error>
#include <utility>

#include "infra/config/data_dir.hpp"
#include "infra/vips/builders.hpp"
#include "infra/vips/probes.hpp"
#include "infra/vips/run_command.hpp"
#include "infra/vision/engine_paths.hpp"
#include "infra/vision/engine_permit.hpp"
#include "infra/work/notify.hpp"
#include "infra/work/temp_dir.hpp"
#include "infra/work/uuid.hpp"
#include "log.hpp"
#include "platform/error_codes.hpp"
#include "platform/fs.hpp"
#include "platform/no_space.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::vision {
namespace fs = std::filesystem;
namespace {

using Fail = std::unexpected<std::string>;

bool is_file(const fs::path& path) {
  // The error code keeps a path that cannot be examined from throwing; it counts as no file.
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// How an engine differs from the other in a run.
struct EngineKind {
  std::string_view timeout_code;
  std::string_view missing_output;
  // Called with the child's error output as UTF-8 and a fallback that names the exit status.
  std::string (*failure_message)(std::string_view, std::string_view);
};

constexpr EngineKind kRealesrgan{kRealesrganTimeout,
                                 "realesrgan reported success but output file is missing",
                                 realesrgan_failure_message};
constexpr EngineKind kCutout{kCutoutTimeout, "infer reported success but output file is missing",
                             cutout_failure_message};

// The part both engines share: output folder, permit, cancellation check, the child under the
// time limit raced with cancellation, and the meaning of its end.
std::expected<void, std::string> run_engine(const EngineKind& kind, const fs::path& exe,
                                            std::vector<std::string> args, const fs::path& output,
                                            const EngineRun& run) {
  // A bare output name has no folder to create.
  if (const auto parent = output.parent_path(); !parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return Fail(platform::os_error_text(ec));
  }
  // Held until this function returns. The wait can last as long as another job's engine run, so
  // cancellation is asked right after it, before a child is started for nothing.
  const auto permit = engine_permits().acquire();
  if (run.cancel.stop_requested()) return Fail(std::string(platform::kCancelled));
  // The engines decode the whole picture as vips does, so they get the same ceiling: a huge
  // input fails on its own instead of exhausting the machine.
  const auto result = platform::run_process({.program = exe,
                                             .args = std::move(args),
                                             .time_limit = run.time_limit,
                                             .stop = run.cancel,
                                             .memory_limit = platform::tool_memory_limit()});
  if (!result) return Fail(result.error().message);
  // Cancellation and the time limit are asked before the exit status, so a stopped run is reported
  // as that and not as an engine failure.
  if (result->cancelled) return Fail(std::string(platform::kCancelled));
  if (result->timed_out) return Fail(std::string(kind.timeout_code));
  // Only a failed run is put down to the disk; an engine that succeeded in a nearly full folder
  // keeps its result.
  if (!result->succeeded() && platform::folder_nearly_full(output.parent_path()))
    return Fail(platform::full_folder_text(output.parent_path(), ENOSPC, "temporary folder"));
  if (!result->succeeded()) {
    const std::string fallback = "exit status " + platform::exit_status_text(*result);
    return Fail(kind.failure_message(platform::utf8_lossy(result->err), fallback));
  }
  // A success status is not enough, since the next step reads this file.
  if (!is_file(output)) return Fail(std::string(kind.missing_output));
  return {};
}

// The temporary files of one stage call, deleted on every failure.
class StageFiles {
 public:
  explicit StageFiles(fs::path dir) : dir_(std::move(dir)) {}

  // A fresh name in the work folder: "glimmerfold.vision.<what>.<uuid>.<ext>".
  fs::path fresh(std::string_view what, std::string_view ext) const {
    // "up" with "png" gives "glimmerfold.vision.up.<uuid>.png"; an empty `what` drops its dot too,
    // so no double dot appears.
    const std::string infix = what.empty() ? std::string() : std::string(what) + ".";
    return dir_ / fmt::format("glimmerfold.vision.{}{}.{}", infix, work::new_uuid_v4(), ext);
  }
  // For the output of a step that succeeded. A failed step's output goes to `fail` as `also`.
  void keep(fs::path file) { files_.push_back(std::move(file)); }
  // Deletes what was made and `also` (the output a failed step was to write).
  Fail fail(std::string error, const std::optional<fs::path>& also = std::nullopt) {
    remove_temp_files(std::exchange(files_, {}));
    if (also) platform::remove_quietly(*also);
    return Fail(std::move(error));
  }
  std::vector<fs::path> take() { return std::exchange(files_, {}); }

 private:
  fs::path dir_;
  std::vector<fs::path> files_;
};

}  // namespace

// The list is emptied in `other`, so its destructor deletes nothing and each file keeps one owner.
VisionOutcome::VisionOutcome(VisionOutcome&& other) noexcept
    : path(std::move(other.path)),
      autorotated(other.autorotated),
      engine_applied(other.engine_applied),
      cut_out(other.cut_out),
      temp_files(std::exchange(other.temp_files, {})) {}

VisionOutcome& VisionOutcome::operator=(VisionOutcome&& other) noexcept {
  // Without this test, assigning an outcome to itself would delete the files it still names.
  if (this != &other) {
    remove_temp_files(temp_files);
    path = std::move(other.path);
    autorotated = other.autorotated;
    engine_applied = other.engine_applied;
    cut_out = other.cut_out;
    temp_files = std::exchange(other.temp_files, {});
  }
  return *this;
}

VisionOutcome::~VisionOutcome() {
  remove_temp_files(temp_files);
}

std::expected<void, std::string> run_realesrgan(const fs::path& exe, const fs::path& input,
                                                const fs::path& output, const EngineRun& run) {
  std::error_code ec;
  // For a bare program name this would be "models" in the current folder, which is why such a name
  // is refused below. The check comes before the permit, so a missing folder costs no wait.
  const fs::path models = exe.parent_path() / "models";
  if (!exe.has_parent_path() || !fs::is_directory(models, ec))
    return Fail(std::string("realesrgan models/ folder is missing"));
  return run_engine(kRealesrgan, exe, realesrgan_args(models, input, output), output, run);
}

std::expected<void, std::string> run_cutout(const fs::path& exe, const fs::path& data_dir,
                                            const fs::path& input, const fs::path& output,
                                            std::string_view model, const EngineRun& run) {
  const fs::path models = resolve_cutout_models_dir(exe, data_dir);
  return run_engine(kCutout, exe, cutout_args(input, output, model, models), output, run);
}

StageEngines stage_engines(const config::AppConfig& s, bool animated) {
  return {.upscale = (s.upscale_scale == 2 || s.upscale_scale == 4) && !animated,
          .cutout = s.cutout_enable && !animated};
}

std::expected<VisionOutcome, std::string> run_vision_stage(const VisionStageInput& in) {
  const auto& s = in.settings;
  const auto& item = in.item;
  const bool animated = in.source_is_gif || in.source_is_multipage_webp;
  // Asked apart from `upscale`, which is already false for an animated source, so that the skipped
  // request can still be reported.
  const bool upscale_requested = s.upscale_scale == 2 || s.upscale_scale == 4;
  const auto [upscale, cutout] = stage_engines(s, animated);

  if (upscale_requested && animated)
    work::emit_file_notify(in.events, "info", kUpscaleSkippedAnimated, item,
                           "upscale skipped for animated images");
  if (s.cutout_enable && animated)
    work::emit_file_notify(in.events, "info", kCutoutSkippedAnimated, item,
                           "cutout skipped for animated images");
  if (!upscale && !cutout) {
    // `temp_files` stays empty, so releasing this outcome does not delete the item's own working
    // copy.
    VisionOutcome untouched;
    untouched.path = item.backup_path;
    return untouched;
  }

  // Asked only once an engine is due, so a job without one cannot fail over the data folder.
  const auto data = config::data_dir();
  if (!data) return Fail(config::config_error_to_string(data.error()));
  // Both engines are found before any file is made: a missing one costs no vips call.
  std::optional<fs::path> realesrgan, infer;
  if (upscale) {
    realesrgan = resolve_realesrgan_exe(s, *data);
    if (!realesrgan) return Fail(std::string(kRealesrganNotFound));
  }
  if (cutout) {
    infer = resolve_infer_exe(s, *data);
    if (!infer) return Fail(std::string(kCutoutNotFound));
  }
  const auto dir = work::ensure_app_temp_dir();
  if (!dir) return Fail(dir.error());

  StageFiles files(*dir);
  // The limit counts for each child: with the default of 180 seconds, upscaling and cut-out
  // together may run for 360. The vips steps get no stop token, so a cancel during one is noticed
  // at the next engine run, if there is one.
  const EngineRun run{.cancel = in.cancel, .time_limit = in.engine_time_limit};
  const auto vips_run = [&](const vips::Args& args, const fs::path& out) {
    return vips::run_vips_command(in.vips_path, args, out, in.vips_concurrency);
  };
  // Names the newest good result; it moves on only after a step has succeeded.
  fs::path working = item.backup_path;

  // Turned into a file of the source's own format (one with an encoder), as its bytes say.
  const config::InputFormat format = item.format;
  if (!format.saver().empty() && vips::help_text_has_usage(vips::vips_operation_help(
                                     in.help_cache, in.vips_path, "autorot"))) {
    const fs::path rotated = files.fresh("autorot", format.extension());
    // The one step that may fail without ending the stage: its partial output is removed, a
    // warning is logged, and `working` still names the item's copy.
    if (auto r = vips_run(vips::build_autorot_args(working, rotated), rotated)) {
      files.keep(rotated);
      working = rotated;
    } else {
      platform::remove_quietly(rotated);
      glimmerfold::log::get(kJobLogTarget)
          ->warn("autorot before vision failed ({}): {}", item.name, r.error());
    }
  }

  const fs::path png = files.fresh("", "png");
  if (auto r = vips_run(vips::build_copy_args(working, png, s.svg_dpi), png); !r)
    return files.fail(r.error(), png);
  files.keep(png);
  working = png;

  if (upscale) {
    const fs::path up = files.fresh("up", "png");
    if (auto r = run_realesrgan(*realesrgan, working, up, run); !r)
      return files.fail(r.error(), up);
    files.keep(up);
    working = up;
    // The engine's output is four times as large, so a side of 1000 pixels comes back as 4000 and
    // is halved to 2000. Scale 4 keeps it as it is.
    if (s.upscale_scale == 2) {
      const fs::path half = files.fresh("up2", "png");
      if (auto r = vips_run(vips::build_resize_args(working, half, 0.5), half); !r)
        return files.fail(r.error(), half);
      files.keep(half);
      working = half;
    }
  }

  bool cut_out = false;
  // Works on the upscaled picture when both are on. The permit is taken anew, so another job's
  // engine may run in between.
  if (cutout) {
    const fs::path cut = files.fresh("cut", "png");
    if (auto r = run_cutout(*infer, *data, working, cut, s.cutout_model, run); !r)
      return files.fail(r.error(), cut);
    files.keep(cut);
    working = cut;
    cut_out = true;
  }

  VisionOutcome outcome;
  outcome.path = working;
  outcome.autorotated = true;
  outcome.engine_applied = true;
  outcome.cut_out = cut_out;
  // Intermediate files go along as well, not just the last: autorotation, 2x upscaling and cut-out
  // leave five.
  outcome.temp_files = files.take();
  return outcome;
}

void remove_temp_files(const std::vector<fs::path>& paths) {
  for (const auto& path : paths) {
    std::error_code ec;
    // `remove` returns false without an error for a file that is not there; giving it one lets the
    // log line below cover that case too.
    if (!fs::remove(path, ec) && !ec)
      ec = std::make_error_code(std::errc::no_such_file_or_directory);
    if (ec)
      glimmerfold::log::get(kJobLogTarget)
          ->debug("vision temp cleanup failed ({}): {}", platform::path_display(path),
                  platform::os_error_text(ec));
  }
}

}  // namespace glimmerfold::infra::vision
