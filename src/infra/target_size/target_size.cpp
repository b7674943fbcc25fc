#include "infra/target_size/target_size.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>

#include "infra/config/format_table.hpp"
#include "infra/vips/run_command.hpp"
#include "infra/work/temp_dir.hpp"
#include "infra/work/uuid.hpp"
#include "log.hpp"
#include "platform/error_codes.hpp"
#include "platform/no_space.hpp"
#include "platform/os_error.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::target_size {
namespace fs = std::filesystem;
using config::AppConfig;

namespace {

auto logger() {
  return log::get("glimmerfold_lib::infra::target_size");
}

// Puts the format's effective record into its settings slot with the trial's quality (GIF's
// record has none) and keep.
template <class Record>
void set_record(std::optional<Record>& slot, Record effective, std::optional<std::int32_t> quality,
                bool strip) {
  if constexpr (requires { effective.q; })
    if (quality) effective.q = *quality;
  if (strip) effective.keep = "none";
  slot = std::move(effective);
}

std::uint64_t measured_size(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

// A JPEG XL trial save that the encoder aborted is tried once more at a lower effort, as the
// main save is. The retry is one more command of the budget and is left out once it is spent.
std::expected<void, std::string> retry_jxl_save(const vips::Args& args, const fs::path& output,
                                                TargetSizeSearch& state, TrialTools& tools,
                                                std::expected<void, std::string> failed) {
  const auto retry = vips::jxl_retry_args(args);
  if (!retry || state.vips_calls >= kVipsBudget) return failed;
  ++state.vips_calls;
  logger()->warn("jxl save failed at effort {}, retrying at effort {}: {}", retry->effort,
                 vips::kJxlRetryEffort, failed.error());
  return tools.run(retry->args, output);
}

}  // namespace

fs::path target_temp_path(std::string_view ext) {
  // A folder that cannot be made shows up as the trial's failing command.
  auto dir = work::ensure_app_temp_dir();
  const fs::path base = dir ? *dir : work::app_temp_dir();
  return base / fmt::format("glimmerfold.target.{}.{}", work::new_uuid_v4(), ext);
}

std::string target_save_options(const AppConfig& s, std::string_view f) {
  std::string keep;
  config::with_output_format(
      f, [&](const auto& row) { keep = config::effective_option(s, row).keep; });
  return keep;
}

AppConfig target_format_options(const AppConfig& s, std::string_view f,
                                std::optional<std::int32_t> quality, bool strip) {
  AppConfig out = s;
  config::with_output_format(f, [&](const auto& row) {
    set_record(out.*row.settings, config::effective_option(s, row), quality, strip);
  });
  return out;
}

std::optional<TargetSizeTrial> build_target_save_trial(const TargetSizeContext& ctx,
                                                       std::optional<std::int32_t> quality,
                                                       bool strip) {
  TargetSizeTrial trial;
  trial.settings = target_format_options(ctx.settings, ctx.output_format, quality, strip);
  trial.output = target_temp_path(ctx.output_format);
  auto save = vips::build_vips_save_args(trial.settings, ctx.output_format, ctx.save_input,
                                         trial.output, ctx.saver_help, ctx.animated_webp);
  if (!save) return std::nullopt;
  trial.commands.push_back(std::move(*save));
  return trial;
}

std::optional<TargetSizeTrial> build_target_resize_trial(const TargetSizeContext& ctx,
                                                         std::uint32_t width,
                                                         std::optional<std::int32_t> quality,
                                                         bool strip) {
  TargetSizeTrial trial;
  trial.settings = target_format_options(ctx.settings, ctx.output_format, quality, strip);
  const fs::path resized = target_temp_path(ctx.output_format);
  const vips::ThumbnailOptions options{.help_text = ctx.thumbnail_help,
                                       .svg_dpi = ctx.settings.svg_dpi,
                                       .linear = ctx.settings.high_quality_resize};
  auto thumb = vips::build_thumbnail_args(
      ctx.save_input, resized, config::SizeSpec{.width = width, .height = {}, .strategy = 0},
      ctx.animated, ctx.animated_webp, options);
  if (!thumb) return std::nullopt;
  trial.output = target_temp_path(ctx.output_format);
  auto save = vips::build_vips_save_args(trial.settings, ctx.output_format, resized, trial.output,
                                         ctx.saver_help, ctx.animated_webp);
  if (!save) return std::nullopt;
  trial.commands.push_back(std::move(*thumb));
  trial.commands.push_back(std::move(*save));
  trial.extra_files.push_back(resized);
  return trial;
}

std::optional<TargetSizeTrial> build_target_gif_trial(const TargetSizeContext& ctx,
                                                      std::int32_t depth, bool strip) {
  if (ctx.output_format != "gif") return std::nullopt;
  auto gif = config::effective_gif_option(ctx.settings);
  gif.bitdepth = depth;
  gif.dither = 1;
  if (strip) gif.keep = "none";
  TargetSizeTrial trial;
  trial.settings = ctx.settings;
  trial.settings.gif_option = gif;
  trial.output = target_temp_path("gif");
  trial.commands.push_back(
      vips::build_gifsave_args(gif, ctx.save_input, trial.output, ctx.saver_help));
  return trial;
}

AttemptResult run_target_size_attempt(const TargetSizeTrial& trial, const TargetSizeContext& ctx,
                                      TargetSizeSearch& state, TrialTools& tools, bool watermark,
                                      std::uint64_t bytes) {
  using Kind = AttemptResult::Kind;
  if (ctx.cancel.stop_requested()) return {Kind::kCancelled, 0};
  const auto cost = static_cast<std::uint32_t>(trial.commands.size());
  if (state.vips_calls + cost > kVipsBudget) return {Kind::kRefused, 0};
  state.vips_calls += cost;
  state.artifacts.push_back(trial.output);
  state.artifacts.insert(state.artifacts.end(), trial.extra_files.begin(), trial.extra_files.end());

  std::expected<void, std::string> ran;
  for (const auto& args : trial.commands) {
    ran = tools.run(args, trial.output);
    if (!ran) ran = retry_jxl_save(args, trial.output, state, tools, std::move(ran));
    if (!ran) break;
  }
  if (ran && watermark) ran = tools.watermark(trial.output, trial.settings);
  if (!ran) {
    logger()->warn("target-size attempt failed: {}", ran.error());
    return {Kind::kSize, kFailedTrialSize};
  }

  const std::uint64_t size = measured_size(trial.output);
  const std::uint64_t best = state.best_size;
  const bool better = best > bytes ? size < best : (best < size && size <= bytes);
  if (better) {
    state.best_path = trial.output;
    state.best_size = size;
  }
  return {Kind::kSize, size};
}

std::expected<TargetSizeOutcome, std::string> finish_target_size(const TargetSizeContext& ctx,
                                                                 TargetSizeSearch& state,
                                                                 std::uint64_t bytes) {
  if (state.best_path) {
    std::error_code ec;
    fs::copy_file(*state.best_path, ctx.output_path, fs::copy_options::overwrite_existing, ec);
    if (ec)
      return std::unexpected(
          fmt::format("target-size: copy best artifact failed: {}",
                      platform::is_no_space(ec)
                          ? platform::full_folder_text(ctx.output_path.parent_path(), ec.value())
                          : fmt::format("write to the folder {} failed: {}",
                                        platform::path_display(ctx.output_path.parent_path()),
                                        platform::os_error_text(ec))));
  }
  for (const auto& artifact : state.artifacts)
    if (::unlink(artifact.c_str()) != 0)
      logger()->debug("target-size temp cleanup failed ({}): {}", artifact.string(),
                      platform::os_error_text(errno));
  return TargetSizeOutcome{.final_size = state.best_size,
                           .vips_calls = state.vips_calls,
                           .reached = state.best_size <= bytes};
}

bool should_search_target_size(const config::TargetSizeConfig& target,
                               std::optional<std::uint64_t> output_size) {
  return target.enabled && target.bytes > 0 && output_size && *output_size > target.bytes;
}

std::expected<TargetSizeOutcome, std::string> search_target_size(
    const TargetSizeContext& ctx, const config::TargetSizeConfig& target, TrialTools& tools,
    bool watermark) {
  using Kind = AttemptResult::Kind;
  const std::uint64_t bytes = target.bytes;
  TargetSizeSearch state;
  state.best_size = ctx.normal_size;
  const auto finish = [&] { return finish_target_size(ctx, state, bytes); };
  const auto cancelled = [] { return std::unexpected(std::string(platform::kCancelled)); };
  // Runs one built trial; none means the builder gave nothing.
  const auto attempt = [&](const std::optional<TargetSizeTrial>& trial) {
    return run_target_size_attempt(*trial, ctx, state, tools, watermark, bytes);
  };

  if (!target.allow_quality && !target.allow_strip_metadata && !target.allow_downscale &&
      !target.allow_reduce_frames)
    return finish();

  const std::optional<std::int32_t> q0 = vips::quality_for_format(ctx.settings, ctx.output_format);
  std::optional<std::int32_t> carried;

  // Quality: successive halvings from the configured quality, stopping at the first fit.
  if (target.allow_quality && q0) {
    std::int32_t lo = 1;
    std::int32_t hi = std::max(*q0, 1);
    for (int steps = 0; lo <= hi && steps < kMaxQualitySteps; ++steps) {
      const std::int32_t mid = (lo + hi) / 2;
      auto trial = build_target_save_trial(ctx, mid, false);
      if (!trial) break;
      carried = mid;
      const auto r = attempt(trial);
      if (r.kind == Kind::kCancelled) return cancelled();
      if (r.kind == Kind::kRefused) break;
      if (r.size <= bytes) return finish();
      hi = mid - 1;
    }
    if (!carried) carried = std::max(*q0, 1);
  }

  // Metadata: only when the format keeps some and the saver can be told not to.
  if (target.allow_strip_metadata &&
      target_save_options(ctx.settings, ctx.output_format) != "none" &&
      ctx.saver_help.find("keep") != std::string::npos) {
    if (auto trial = build_target_save_trial(ctx, carried, true)) {
      const auto r = attempt(trial);
      if (r.kind == Kind::kCancelled) return cancelled();
      if (r.kind == Kind::kSize && r.size <= bytes) return finish();
    }
  }

  // Width: smaller and smaller; the first fitting width gets an upward quality refinement.
  if (target.allow_downscale && ctx.source_width) {
    const std::uint32_t w0 = *ctx.source_width;
    const bool strip = target.allow_strip_metadata;
    std::uint32_t last = w0;
    for (const double factor : kDownscaleFactors) {
      const double scaled = std::clamp(std::round(w0 * factor), 0.0, 4294967295.0);
      std::uint32_t w = static_cast<std::uint32_t>(scaled);
      if (w < kMinTrialWidth + 1) w = kMinTrialWidth;
      if (w >= last) continue;
      last = w;
      auto trial = build_target_resize_trial(ctx, w, carried, strip);
      if (!trial) break;
      const auto r = attempt(trial);
      if (r.kind == Kind::kCancelled) return cancelled();
      if (r.kind == Kind::kRefused) break;
      if (r.size > bytes) continue;
      if (target.allow_quality && carried && q0) {
        std::int32_t lo = *carried;
        std::int32_t hi = *q0;
        while (lo < hi) {
          const std::int32_t mid = (lo + hi + 1) / 2;
          auto refine = build_target_resize_trial(ctx, w, mid, strip);
          if (!refine) break;
          const auto rr = attempt(refine);
          if (rr.kind == Kind::kCancelled) return cancelled();
          if (rr.kind == Kind::kRefused) break;
          if (rr.size <= bytes)
            lo = mid;
          else
            hi = mid - 1;
        }
      }
      return finish();
    }
  }

  // Palette: fewer colours for GIF outputs; no step removes frames.
  if (target.allow_reduce_frames && ctx.output_format == "gif") {
    const std::int32_t current = config::effective_gif_option(ctx.settings).bitdepth;
    for (const std::int32_t depth : kGifDepths) {
      if (depth >= current) continue;
      auto trial = build_target_gif_trial(ctx, depth, target.allow_strip_metadata);
      if (!trial) continue;
      const auto r = attempt(trial);
      if (r.kind == Kind::kCancelled) return cancelled();
      if (r.kind == Kind::kRefused || r.size <= bytes) return finish();
    }
  }
  return finish();
}

namespace {

// Trials run by the real vips tool and stamped by the job's watermark stage.
class VipsTrialTools : public TrialTools {
 public:
  VipsTrialTools(const TrialWatermark& watermark, const fs::path& vips, unsigned concurrency)
      : watermark_(watermark), vips_(vips), concurrency_(concurrency) {}
  std::expected<void, std::string> run(const vips::Args& args, const fs::path& output) override {
    return vips::run_vips_command(vips_, args, output, concurrency_);
  }
  std::expected<void, std::string> watermark(const fs::path& file,
                                             const AppConfig& settings) override {
    return watermark_(file, settings);
  }

 private:
  const TrialWatermark& watermark_;
  const fs::path& vips_;
  unsigned concurrency_;
};

}  // namespace

std::expected<TargetSizeOutcome, std::string> run_target_size_search(
    const TargetSizeContext& ctx, const config::TargetSizeConfig& target,
    const TrialWatermark& watermark, const fs::path& vips_path, unsigned concurrency) {
  VipsTrialTools tools(watermark, vips_path, concurrency);
  return search_target_size(ctx, target, tools, static_cast<bool>(watermark));
}

void log_target_size_outcome(std::string_view item_name, std::uint64_t bytes,
                             const TargetSizeOutcome& outcome) {
  log::get("glimmerfold_lib::infra::processor")
      ->info("target-size {}: bytes={} final={} reached={} vips_calls={}", item_name, bytes,
             outcome.final_size, outcome.reached, outcome.vips_calls);
}

}  // namespace glimmerfold::infra::target_size
