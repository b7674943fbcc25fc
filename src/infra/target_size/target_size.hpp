#pragma once
// Brings an output that is larger than the byte target under it: re-encodes the same input into
// trial files with cheaper settings (lower quality, stripped metadata, smaller width with an
// upward quality refinement, lower GIF palette depth), keeps the best trial and copies it over
// the output. All trials of one file together spend at most 20 vips commands. A trial that no
// longer shows the picture (compared at a glance with the normal output) is never kept, so a
// target that only a ruin meets is not reached.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "infra/config/app_config.hpp"
#include "infra/config/records.hpp"
#include "infra/vips/builders.hpp"

namespace glimmerfold::infra::target_size {

inline constexpr std::uint32_t kVipsBudget = 20;
inline constexpr int kMaxQualitySteps = 6;
inline constexpr double kDownscaleFactors[] = {0.85, 0.7, 0.55, 0.4, 0.3};
inline constexpr std::uint32_t kMinTrialWidth = 64;
// The palette step's bits per palette entry, tried in this order.
inline constexpr std::int32_t kPaletteBits[] = {4, 2, 1};
// A trial whose command or watermark failed counts as this large: it never fits or wins.
inline constexpr std::uint64_t kFailedTrialSize = UINT64_MAX;
// A trial is looked at as a glance: both it and the normal output as a viewer shows them (turned
// upright, rendered to sRGB through their own profiles) at this many pixels a side (squeezed, so
// that a smaller width compares with the full one).
inline constexpr int kGlanceSide = 64;
// The glances are compared by the means of blocks of this many pixels a side: what a person sees
// of the picture at once, its colours and tones in each part, and not the fine detail that a
// smaller width or a lower quality gives up however well it keeps the picture.
inline constexpr int kShownBlock = 4;
// A trial whose blocks differ from the normal output's by more than this mean of levels (of 255)
// in any channel no longer shows the picture: a palette of four colours that washes out whole
// areas is 12 or more levels off, a few colours without dithering 10; an encoding that keeps the
// picture, a photograph at a third of its width at the lowest WebP quality or in 16 dithered
// colours, stays within 6. Such a ruin never becomes the result.
inline constexpr double kRuinedDifference = 8.0;

// The per-file job's step after each save of its outputs, run on every trial's file before it is
// measured: for a trial's `file` written with the trial's encoder `settings`, its metadata
// becomes what the settings keep (`resized`: smaller than the save input, so no thumbnail of the
// source stays), and pixels that stand upright (`upright`) get no orientation tag that would
// turn them once more.
using OutputFinish = std::function<std::expected<void, std::string>(
    const std::filesystem::path& file, const config::AppConfig& settings, bool resized,
    bool upright)>;

// What the per-file job hands the search; read-only while it runs.
struct TargetSizeContext {
  std::optional<std::uint32_t> source_width;  // "width" of the save input, with allow_downscale
  config::AppConfig settings;                 // the job's settings snapshot
  std::filesystem::path save_input;           // what the normal output was encoded from
  std::filesystem::path output_path;          // the normal output, replaced by the best trial
  std::string output_format;                  // "jpg", "webp", "gif", "jxl", ...
  std::string saver_help;                     // help text of the format's saver
  std::string thumbnail_help;                 // help text of "thumbnail"
  std::stop_token cancel;                     // the batch's token
  std::uint64_t normal_size = 0;              // the output's length when the search starts
  bool animated = false;                      // every frame of an animated source is kept
  // The save input's pixels stand as they are shown, though it may still carry its source's
  // orientation tag (the job turned them).
  bool upright = false;
  OutputFinish finish_output;  // empty: trials are measured as saved
};

// One attempt: its commands (each one counts against the budget), its output and the
// intermediate files it writes on the way. `settings` carry the trial's encoder options. With a
// watermark, the mark goes onto the lossless intermediate `stamp` before the last command encodes
// it, so that the trial is encoded once, as the normal output was; a trial without `stamp` reads
// an input that carries the mark already.
struct TargetSizeTrial {
  std::vector<vips::Args> commands;
  std::filesystem::path output;
  std::vector<std::filesystem::path> extra_files;
  config::AppConfig settings;
  std::optional<std::filesystem::path> stamp;
  std::string failure;   // the trial's input could not be made: the trial fails with this
  bool resized = false;  // a smaller width than the save input's
  bool upright = false;  // the output's pixels stand as they are shown
};

// The state of one file's search.
struct TargetSizeSearch {
  std::vector<std::filesystem::path> artifacts;  // every trial file, in registration order
  std::optional<std::filesystem::path> best_path;
  std::uint64_t best_size = 0;  // starts at the normal size
  std::uint32_t vips_calls = 0;
};

// A picture as seen at a glance: kGlanceSide × kGlanceSide pixels of three 8-bit channels, laid
// on white where it is transparent.
struct Glance {
  std::vector<std::uint8_t> rgb;
};

// The largest of the three channels' mean absolute differences between two glances; none when
// they do not have the same size.
std::optional<double> glance_difference(const Glance& a, const Glance& b);

// glance_difference of the two glances' kShownBlock-sided block means: how far apart two
// pictures look at once. None when the glances are not both kGlanceSide a side.
std::optional<double> shown_difference(const Glance& a, const Glance& b);

// A glance from the bytes of a vips native file (".v") of kGlanceSide pixels a side, 1 to 4
// bands of unsigned 8 or 16 bits; none for anything else.
std::optional<Glance> parse_glance(std::string_view image);

struct TargetSizeOutcome {
  std::uint64_t final_size = 0;
  std::uint32_t vips_calls = 0;
  bool reached = false;
  bool operator==(const TargetSizeOutcome&) const = default;
};

// The two effects of a trial outside the search, so the search can be driven by stand-ins.
class TrialTools {
 public:
  virtual ~TrialTools() = default;
  // Runs one vips command line that writes `output`.
  virtual std::expected<void, std::string> run(const vips::Args& args,
                                               const std::filesystem::path& output) = 0;
  // Stamps the watermark onto a trial's lossless intermediate.
  virtual std::expected<void, std::string> watermark(const std::filesystem::path& file,
                                                     const config::AppConfig& settings) = 0;
  // How the picture in `file` looks at a glance; none when it cannot be seen, and then no trial
  // counts as ruined.
  virtual std::optional<Glance> glance(const std::filesystem::path&) { return std::nullopt; }
};

// A fresh trial path in the work folder: "glimmerfold.target.<uuid>.<ext>".
std::filesystem::path target_temp_path(std::string_view ext);

// The `keep` text of the format's effective record; empty for a format without one.
std::string target_save_options(const config::AppConfig& settings, std::string_view format);

// The settings with the format's record replaced by its effective record, `q` set to `quality`
// (when given) and `keep` "none" (when stripping). GIF changes only `keep`.
config::AppConfig target_format_options(const config::AppConfig& settings, std::string_view format,
                                        std::optional<std::int32_t> quality, bool strip);

std::optional<TargetSizeTrial> build_target_save_trial(const TargetSizeContext& ctx,
                                                       std::optional<std::int32_t> quality,
                                                       bool strip);
std::optional<TargetSizeTrial> build_target_resize_trial(const TargetSizeContext& ctx,
                                                         std::uint32_t width,
                                                         std::optional<std::int32_t> quality,
                                                         bool strip);
// The palette step's trial: the record with `bits` per palette entry, dithered; none for a
// format without a palette step.
std::optional<TargetSizeTrial> build_target_palette_trial(const TargetSizeContext& ctx,
                                                          std::int32_t bits, bool strip);

// How one attempt ended: cancelled before it ran, refused by the budget, or measured. `ruined`:
// the trial would have become the best but no longer shows the picture.
struct AttemptResult {
  enum class Kind { kSize, kRefused, kCancelled };
  Kind kind = Kind::kSize;
  std::uint64_t size = 0;
  bool ruined = false;
};

// `reference` is the normal output's glance; without one no trial counts as ruined.
AttemptResult run_target_size_attempt(const TargetSizeTrial& trial, const TargetSizeContext& ctx,
                                      TargetSizeSearch& state, TrialTools& tools, bool watermark,
                                      std::uint64_t bytes,
                                      const std::optional<Glance>& reference = std::nullopt);

// Copies the best trial over the output, deletes the trials, gives the outcome.
std::expected<TargetSizeOutcome, std::string> finish_target_size(const TargetSizeContext& ctx,
                                                                 TargetSizeSearch& state,
                                                                 std::uint64_t bytes);

// Whether the per-file job enters the search for an output of `output_size` bytes.
bool should_search_target_size(const config::TargetSizeConfig& target,
                               std::optional<std::uint64_t> output_size);

// The search itself over the given tools. Fails with "cancelled" or the copy failure.
std::expected<TargetSizeOutcome, std::string> search_target_size(
    const TargetSizeContext& ctx, const config::TargetSizeConfig& target, TrialTools& tools,
    bool watermark);

// Stamps the watermark onto a trial's lossless intermediate: the per-file job lends its
// watermark stage.
using TrialWatermark = std::function<std::expected<void, std::string>(
    const std::filesystem::path& file, const config::AppConfig& settings)>;

// The search with the real vips tool; with a `watermark` every trial is watermarked before it is
// measured (empty: none is). Runs on the job's worker thread and blocks it while vips runs.
std::expected<TargetSizeOutcome, std::string> run_target_size_search(
    const TargetSizeContext& ctx, const config::TargetSizeConfig& target,
    const TrialWatermark& watermark, const std::filesystem::path& vips_path,
    unsigned concurrency = 1);

// The outcome line of a finished search, logged by the per-file job.
void log_target_size_outcome(std::string_view item_name, std::uint64_t bytes,
                             const TargetSizeOutcome& outcome);

}  // namespace glimmerfold::infra::target_size
