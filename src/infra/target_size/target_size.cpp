#include "infra/target_size/target_size.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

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

// A trial save that its saver aborted is tried once more as the main save is (JPEG XL at a lower
// effort). The retry is one more command of the budget and is left out once it is spent.
std::expected<void, std::string> retry_save(const vips::Args& args, const fs::path& output,
                                            TargetSizeSearch& state, TrialTools& tools,
                                            std::expected<void, std::string> failed) {
  const auto retry = vips::save_retry_args(args);
  if (!retry || state.vips_calls >= kVipsBudget) return failed;
  ++state.vips_calls;
  logger()->warn("{}", vips::save_retry_warning(*retry, failed.error()));
  return tools.run(retry->args, output);
}

}  // namespace

std::optional<double> glance_difference(const Glance& a, const Glance& b) {
  if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) return std::nullopt;
  double sums[3] = {0, 0, 0};
  for (std::size_t i = 0; i < a.rgb.size(); ++i)
    sums[i % 3] += std::abs(static_cast<int>(a.rgb[i]) - static_cast<int>(b.rgb[i]));
  const double pixels = static_cast<double>(a.rgb.size() / 3);
  return std::max({sums[0], sums[1], sums[2]}) / pixels;
}

std::optional<double> shown_difference(const Glance& a, const Glance& b) {
  constexpr std::size_t side = kGlanceSide, block = kShownBlock, blocks = side / block;
  const auto means = [&](const Glance& g) -> std::optional<Glance> {
    if (g.rgb.size() != side * side * 3) return std::nullopt;
    Glance m;
    m.rgb.resize(blocks * blocks * 3);
    for (std::size_t by = 0; by < blocks; ++by)
      for (std::size_t bx = 0; bx < blocks; ++bx)
        for (std::size_t c = 0; c < 3; ++c) {
          unsigned sum = 0;
          for (std::size_t y = by * block; y < (by + 1) * block; ++y)
            for (std::size_t x = bx * block; x < (bx + 1) * block; ++x)
              sum += g.rgb[(y * side + x) * 3 + c];
          m.rgb[(by * blocks + bx) * 3 + c] =
              static_cast<std::uint8_t>((sum + block * block / 2) / (block * block));
        }
    return m;
  };
  const auto ma = means(a), mb = means(b);
  if (!ma || !mb) return std::nullopt;
  return glance_difference(*ma, *mb);
}

std::optional<Glance> parse_glance(std::string_view image) {
  // The native file: a 64-byte header (the magic of little-endian samples, then 32-bit fields),
  // the samples band after band of each pixel, then the metadata.
  const auto field = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
      value |= static_cast<std::uint32_t>(static_cast<unsigned char>(image[at + i])) << (8 * i);
    return value;
  };
  if (image.size() < 64 || image.substr(0, 4) != std::string_view("\xb6\xa6\xf2\x08", 4))
    return std::nullopt;
  const std::uint32_t width = field(4), height = field(8), bands = field(12);
  const std::uint32_t format = field(20), coding = field(24);
  // Bytes of a sample: unsigned 8 or 16 bits, not coded.
  const std::size_t sample = format == 0 ? 1 : format == 2 ? 2 : 0;
  if (width != kGlanceSide || height != kGlanceSide || bands < 1 || bands > 4 || sample == 0 ||
      coding != 0)
    return std::nullopt;
  const std::size_t pixels = std::size_t{width} * height;
  if (image.size() - 64 < pixels * bands * sample) return std::nullopt;
  const double top = sample == 2 ? 65535 : 255;
  const auto level = [&](std::size_t index) {
    const auto at = 64 + index * sample;
    const unsigned low = static_cast<unsigned char>(image[at]);
    return (sample == 2 ? low | static_cast<unsigned char>(image[at + 1]) << 8 : low) / top;
  };
  // A grey picture fills all three channels; one with alpha is laid on white, as a viewer shows
  // it, so that whatever an encoder leaves under transparent pixels counts for nothing.
  const bool alpha = bands == 2 || bands == 4;
  const std::uint32_t colours = alpha ? bands - 1 : bands;
  Glance g;
  g.rgb.reserve(pixels * 3);
  for (std::size_t p = 0; p < pixels; ++p) {
    const std::size_t first = p * bands;
    const double opacity = alpha ? level(first + bands - 1) : 1.0;
    for (std::uint32_t c = 0; c < 3; ++c) {
      const double shown = level(first + (colours == 1 ? 0 : c)) * opacity + (1 - opacity);
      g.rgb.push_back(static_cast<std::uint8_t>(std::lround(shown * 255)));
    }
  }
  return g;
}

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
  trial.upright = ctx.upright;
  auto save = vips::build_vips_save_args(trial.settings, ctx.output_format, ctx.save_input,
                                         trial.output, ctx.saver_help, ctx.animated);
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
  // Lossless, every frame kept: the save is the trial's one lossy encode.
  const fs::path resized = target_temp_path("v");
  // The thumbnail turns the picture upright unless it stands so already.
  const vips::ThumbnailOptions options{.help_text = ctx.thumbnail_help,
                                       .svg_dpi = ctx.settings.svg_dpi,
                                       .linear = ctx.settings.high_quality_resize,
                                       .pixels_upright = ctx.upright};
  trial.upright = true;
  auto thumb = vips::build_thumbnail_args(
      ctx.save_input, resized, config::SizeSpec{.width = width, .height = {}, .strategy = 0},
      ctx.animated, options);
  if (!thumb) return std::nullopt;
  trial.output = target_temp_path(ctx.output_format);
  auto save = vips::build_vips_save_args(trial.settings, ctx.output_format, resized, trial.output,
                                         ctx.saver_help, ctx.animated);
  if (!save) return std::nullopt;
  trial.commands.push_back(std::move(*thumb));
  trial.commands.push_back(std::move(*save));
  trial.extra_files.push_back(resized);
  trial.stamp = resized;
  trial.resized = true;
  return trial;
}

std::optional<TargetSizeTrial> build_target_palette_trial(const TargetSizeContext& ctx,
                                                          std::int32_t bits, bool strip) {
  std::optional<TargetSizeTrial> out;
  config::with_output_format(ctx.output_format, [&](const auto& row) {
    if (!row.palette_bits) return;
    auto record = config::effective_option(ctx.settings, row);
    record.*row.palette_bits = bits;
    record.*row.palette_dither = 1;
    if (strip) record.keep = "none";
    TargetSizeTrial trial;
    trial.settings = ctx.settings;
    trial.settings.*row.settings = record;
    trial.upright = ctx.upright;
    trial.output = target_temp_path(row.name);
    trial.commands.push_back(
        vips::build_save_args(record, ctx.save_input, trial.output, ctx.saver_help));
    out = std::move(trial);
  });
  return out;
}

AttemptResult run_target_size_attempt(const TargetSizeTrial& trial, const TargetSizeContext& ctx,
                                      TargetSizeSearch& state, TrialTools& tools, bool watermark,
                                      std::uint64_t bytes, const std::optional<Glance>& reference) {
  using Kind = AttemptResult::Kind;
  if (ctx.cancel.stop_requested()) return {Kind::kCancelled, 0};
  const auto cost = static_cast<std::uint32_t>(trial.commands.size());
  if (state.vips_calls + cost > kVipsBudget) return {Kind::kRefused, 0};
  state.vips_calls += cost;
  state.artifacts.push_back(trial.output);
  state.artifacts.insert(state.artifacts.end(), trial.extra_files.begin(), trial.extra_files.end());

  std::expected<void, std::string> ran;
  if (!trial.failure.empty()) ran = std::unexpected(trial.failure);
  for (std::size_t i = 0; ran && i < trial.commands.size(); ++i) {
    const auto& args = trial.commands[i];
    if (watermark && trial.stamp && i + 1 == trial.commands.size())
      if (ran = tools.watermark(*trial.stamp, trial.settings); !ran) break;
    ran = tools.run(args, trial.output);
    if (!ran) ran = retry_save(args, trial.output, state, tools, std::move(ran));
  }
  // The trial's file gets what the job's own output would: its metadata is what it keeps, and
  // it is seen as the normal output is.
  if (ran && ctx.finish_output)
    ran = ctx.finish_output(trial.output, trial.settings, trial.resized, trial.upright);
  if (!ran) {
    logger()->warn("target-size attempt failed: {}", ran.error());
    return {Kind::kSize, kFailedTrialSize};
  }

  const std::uint64_t size = measured_size(trial.output);
  const std::uint64_t best = state.best_size;
  const bool better = best > bytes ? size < best : (best < size && size <= bytes);
  if (!better) return {Kind::kSize, size};
  // Only a trial that would become the result is looked at.
  if (reference) {
    const auto seen = tools.glance(trial.output);
    const auto difference = seen ? shown_difference(*reference, *seen) : std::nullopt;
    if (difference && *difference > kRuinedDifference) {
      logger()->info("target-size trial of {} bytes no longer shows the picture (off by {:.1f})",
                     size, *difference);
      return {Kind::kSize, size, true};
    }
  }
  state.best_path = trial.output;
  state.best_size = size;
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

namespace {

// The save input with the watermark on it, as a lossless intermediate that the trials at the
// full width encode from: the mark goes on once, and each trial is a single lossy encode. Holds
// every frame the output's saver would read.
class StampedInput {
 public:
  StampedInput(const TargetSizeContext& ctx, TargetSizeSearch& state, TrialTools& tools)
      : ctx_(ctx), state_(state), tools_(tools) {}

  // The context of a full-width trial, and the failure of its input when it could not be made.
  std::pair<const TargetSizeContext&, std::string> context() {
    if (!made_) {
      made_ = true;
      stamped_ = ctx_;
      stamped_.save_input = target_temp_path("v");
      state_.artifacts.push_back(stamped_.save_input);
      const bool frames =
          vips::saver_reads_frames(ctx_.output_format, ctx_.save_input, ctx_.animated);
      auto made = tools_.run(vips::build_copy_args(ctx_.save_input, stamped_.save_input,
                                                   ctx_.settings.svg_dpi, frames),
                             stamped_.save_input);
      if (made) made = tools_.watermark(stamped_.save_input, ctx_.settings);
      if (!made) failure_ = made.error();
    }
    return {failure_.empty() ? stamped_ : ctx_, failure_};
  }

 private:
  const TargetSizeContext& ctx_;
  TargetSizeSearch& state_;
  TrialTools& tools_;
  bool made_ = false;
  TargetSizeContext stamped_;
  std::string failure_;
};

}  // namespace

std::expected<TargetSizeOutcome, std::string> search_target_size(
    const TargetSizeContext& ctx, const config::TargetSizeConfig& target, TrialTools& tools,
    bool watermark) {
  using Kind = AttemptResult::Kind;
  const std::uint64_t bytes = target.bytes;
  TargetSizeSearch state;
  state.best_size = ctx.normal_size;
  const auto finish = [&] { return finish_target_size(ctx, state, bytes); };
  const auto cancelled = [] { return std::unexpected(std::string(platform::kCancelled)); };
  // The normal output is what the trials must still look like.
  std::optional<Glance> reference;
  bool looked = false;
  // Runs one built trial; none means the builder gave nothing.
  const auto attempt = [&](const std::optional<TargetSizeTrial>& trial) {
    if (!looked) {
      looked = true;
      reference = tools.glance(ctx.output_path);
    }
    return run_target_size_attempt(*trial, ctx, state, tools, watermark, bytes, reference);
  };
  // A fit that still shows the picture has become the result.
  const auto reached = [&] { return state.best_path && state.best_size <= bytes; };
  StampedInput stamped(ctx, state, tools);
  // A trial at the full width, from the input that carries the watermark when there is one.
  const auto full_width = [&](auto build) {
    if (!watermark) return build(ctx);
    auto [full, failure] = stamped.context();
    auto trial = build(full);
    if (trial) trial->failure = failure;
    return trial;
  };

  if (!target.allow_quality && !target.allow_strip_metadata && !target.allow_downscale &&
      !target.allow_reduce_frames)
    return finish();

  const std::optional<std::int32_t> q0 = vips::quality_for_format(ctx.settings, ctx.output_format);
  std::optional<std::int32_t> carried;

  // Quality: successive halvings from the configured quality until one fits; then the highest
  // quality that fits, between that one and the last that did not, so that the result is not
  // far below the target when a better one fits.
  if (target.allow_quality && q0) {
    std::int32_t lo = 1;
    std::int32_t hi = std::max(*q0, 1);
    std::optional<std::int32_t> fitting;
    for (int steps = 0; lo <= hi && steps < kMaxQualitySteps; ++steps) {
      const std::int32_t mid = (lo + hi) / 2;
      auto trial =
          full_width([&](const auto& c) { return build_target_save_trial(c, mid, false); });
      if (!trial) break;
      carried = mid;
      const auto r = attempt(trial);
      if (r.kind == Kind::kCancelled) return cancelled();
      if (r.kind == Kind::kRefused) break;
      if (r.size <= bytes) {
        fitting = mid;
        break;
      }
      hi = mid - 1;
    }
    if (fitting) {
      lo = *fitting;
      while (lo < hi) {
        const std::int32_t mid = (lo + hi + 1) / 2;
        auto trial =
            full_width([&](const auto& c) { return build_target_save_trial(c, mid, false); });
        if (!trial) break;
        const auto r = attempt(trial);
        if (r.kind == Kind::kCancelled) return cancelled();
        if (r.kind == Kind::kRefused) break;
        if (r.size <= bytes)
          lo = mid;
        else
          hi = mid - 1;
      }
      // Fits that no longer show the picture leave the search to the other methods, from the
      // highest quality that fits.
      if (reached()) return finish();
      carried = lo;
    }
    if (!carried) carried = std::max(*q0, 1);
  }

  // Metadata: only when the format keeps some and the save line can drop it.
  if (target.allow_strip_metadata &&
      target_save_options(ctx.settings, ctx.output_format) != "none" &&
      vips::saver_drops_metadata(ctx.saver_help)) {
    if (auto trial =
            full_width([&](const auto& c) { return build_target_save_trial(c, carried, true); })) {
      const auto r = attempt(trial);
      if (r.kind == Kind::kCancelled) return cancelled();
      if (reached()) return finish();
    }
  }

  // Width: smaller and smaller; the first fitting width gets an upward quality refinement. A
  // width whose fits no longer show the picture gives way to the next, which leaves room for a
  // higher quality.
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
        carried = lo;
      }
      if (reached()) return finish();
    }
  }

  // Palette: fewer colours for formats with a palette step (GIF); no step removes frames. A
  // palette too small to show the picture ends the stage: fewer colours only look worse.
  const auto current_bits = config::palette_bits(ctx.settings, ctx.output_format);
  if (target.allow_reduce_frames && current_bits) {
    for (const std::int32_t bits : kPaletteBits) {
      if (bits >= *current_bits) continue;
      auto trial = full_width([&](const auto& c) {
        return build_target_palette_trial(c, bits, target.allow_strip_metadata);
      });
      if (!trial) continue;
      const auto r = attempt(trial);
      if (r.kind == Kind::kCancelled) return cancelled();
      if (r.kind == Kind::kRefused || reached() || r.ruined) return finish();
    }
  }
  return finish();
}

namespace {

// Trials run by the real vips tool and stamped by the job's watermark stage.
class VipsTrialTools : public TrialTools {
 public:
  VipsTrialTools(const TrialWatermark& watermark, const fs::path& vips, unsigned concurrency,
                 std::string_view thumbnail_help)
      : watermark_(watermark),
        vips_(vips),
        concurrency_(concurrency),
        thumbnail_help_(thumbnail_help) {}
  std::expected<void, std::string> run(const vips::Args& args, const fs::path& output) override {
    return vips::run_vips_command(vips_, args, output, concurrency_);
  }
  std::expected<void, std::string> watermark(const fs::path& file,
                                             const AppConfig& settings) override {
    return watermark_(file, settings);
  }
  // Its first page or frame as a viewer shows it, squeezed to the glance's size.
  std::optional<Glance> glance(const fs::path& file) override {
    const fs::path seen = target_temp_path("v");
    std::optional<Glance> got;
    if (vips::run_vips_command(vips_,
                               vips::build_glance_args(file, seen, kGlanceSide, thumbnail_help_),
                               seen, concurrency_)) {
      std::ifstream in(seen, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
      got = parse_glance(text);
    }
    ::unlink(seen.c_str());
    return got;
  }

 private:
  const TrialWatermark& watermark_;
  const fs::path& vips_;
  unsigned concurrency_;
  std::string_view thumbnail_help_;
};

}  // namespace

std::expected<TargetSizeOutcome, std::string> run_target_size_search(
    const TargetSizeContext& ctx, const config::TargetSizeConfig& target,
    const TrialWatermark& watermark, const fs::path& vips_path, unsigned concurrency) {
  VipsTrialTools tools(watermark, vips_path, concurrency, ctx.thumbnail_help);
  return search_target_size(ctx, target, tools, static_cast<bool>(watermark));
}

void log_target_size_outcome(std::string_view item_name, std::uint64_t bytes,
                             const TargetSizeOutcome& outcome) {
  log::get("glimmerfold_lib::infra::processor")
      ->info("target-size {}: bytes={} final={} reached={} vips_calls={}", item_name, bytes,
             outcome.final_size, outcome.reached, outcome.vips_calls);
}

}  // namespace glimmerfold::infra::target_size
