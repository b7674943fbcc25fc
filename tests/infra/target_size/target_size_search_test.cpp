#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "infra/target_size/target_size.hpp"
#include "infra/work/temp_dir.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"

namespace glimmerfold::infra::target_size {
namespace {
namespace fs = std::filesystem;

// What one stand-in command saw: its operation, quality, width and palette depth (0 if none).
struct Seen {
  std::string op;
  int q = 0;
  int width = 0;
  int depth = 0;
  bool operator==(const Seen&) const = default;
  friend void PrintTo(const Seen& s, std::ostream* os) {
    *os << s.op << " q" << s.q << " w" << s.width << " d" << s.depth;
  }
};

std::string option(const vips::Args& a, std::string_view name) {
  for (std::size_t i = 0; i + 1 < a.size(); ++i)
    if (a[i] == name) return a[i + 1];
  return {};
}

// Stands in for vips: a thumbnail remembers its width for the save that follows, a save writes
// a file whose size the test's formula gives. With `ruined`, the glance of a trial it names
// differs from the normal output's as far as a picture can.
class FakeTools : public TrialTools {
 public:
  std::function<std::uint64_t(const Seen&)> size_of;
  std::function<bool(const Seen&)> ruined;
  std::vector<Seen> seen;
  std::vector<std::string> lines;  // "op input output" of every command
  std::vector<fs::path> stamped;   // the files the watermark went onto
  int failing_call = -1;           // index of a command that fails
  std::expected<void, std::string> run(const vips::Args& a, const fs::path& out) override {
    lines.push_back(a[0] + " " + a[1] + " " + a[2]);
    Seen s{.op = a[0]};
    if (a[0] == "thumbnail") {
      s.width = std::stoi(a[3]);
      width_ = s.width;
    } else {
      const std::string q = option(a, "--Q");
      s.q = q.empty() ? 0 : std::stoi(q);
      const std::string depth = option(a, "--bitdepth");
      s.depth = a[0] == "gifsave" && !depth.empty() ? std::stoi(depth) : 0;
      s.width = width_;
      width_ = 0;
    }
    seen.push_back(s);
    written_[out] = s;
    if (static_cast<int>(seen.size()) - 1 == failing_call) return std::unexpected("boom");
    std::ofstream(out, std::ios::binary) << std::string(a[0] == "thumbnail" ? 1 : size_of(s), 'x');
    return {};
  }
  std::expected<void, std::string> watermark(const fs::path& file,
                                             const config::AppConfig&) override {
    ++watermarks;
    stamped.push_back(file);
    return {};
  }
  std::optional<Glance> glance(const fs::path& file) override {
    if (!ruined) return std::nullopt;
    const auto trial = written_.find(file);
    const bool off = trial != written_.end() && ruined(trial->second);
    return Glance{std::vector<std::uint8_t>(kGlanceSide * kGlanceSide * 3, off ? 200 : 100)};
  }
  int watermarks = 0;

 private:
  int width_ = 0;
  std::map<fs::path, Seen> written_;
};

struct SearchCase {
  std::string label;
  std::string format;
  std::uint32_t source_width;
  config::TargetSizeConfig target;
  std::function<std::uint64_t(const Seen&)> size_of;
  std::vector<Seen> expected_saves;  // the save commands, in order
  TargetSizeOutcome outcome;
  std::function<bool(const Seen&)> ruined{};  // trials that no longer show the picture
};

config::TargetSizeConfig target_of(bool quality, bool strip, bool downscale, bool frames) {
  config::TargetSizeConfig t;
  t.enabled = true;
  t.bytes = 1000;
  t.allow_quality = quality;
  t.allow_strip_metadata = strip;
  t.allow_downscale = downscale;
  t.allow_reduce_frames = frames;
  return t;
}

class TargetSizeSearchTable : public ::testing::TestWithParam<SearchCase> {};

TEST_P(TargetSizeSearchTable, TriesTheMethodsInOrderWithinTheBudget) {
  const auto& c = GetParam();
  testing::ScratchDir tmp;
  testing::ScopedEnv env;
  env.set("TMPDIR", tmp.path().string());
  TargetSizeContext ctx;
  ctx.settings.target = c.format;
  ctx.save_input = tmp.write("in.png", "x");
  ctx.output_path = tmp.write("out." + c.format, std::string(5000, 'n'));
  ctx.output_format = c.format;
  ctx.saver_help = "usage: Q keep bitdepth dither";
  ctx.thumbnail_help = "usage:";
  ctx.normal_size = 5000;
  ctx.source_width = c.source_width;
  FakeTools tools;
  tools.size_of = c.size_of;
  tools.ruined = c.ruined;

  auto got = search_target_size(ctx, c.target, tools, false);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, c.outcome);
  std::vector<Seen> saves;
  for (const auto& s : tools.seen)
    if (s.op != "thumbnail") saves.push_back(s);
  EXPECT_EQ(saves, c.expected_saves);
  EXPECT_EQ(fs::file_size(ctx.output_path), c.outcome.final_size);
  EXPECT_LE(got->vips_calls, kVipsBudget);
  // Every trial file is gone.
  std::error_code absent;
  for (const auto& e : fs::directory_iterator(work::app_temp_dir(), absent))
    ADD_FAILURE() << e.path();
}

const auto jpeg_by_q = [](int fit_at) {
  return [fit_at](const Seen& s) -> std::uint64_t { return s.q <= fit_at ? 900 : 1000 + 20 * s.q; };
};

// Fits up to quality 25, larger with every step: the first halving that fits is 19, and the
// highest quality that fits lies between it and 38, the last that did not.
const auto growing_fit_up_to_25 = [](const Seen& s) -> std::uint64_t {
  return s.q <= 25 ? 400 + 20 * s.q : 1000 + 20 * s.q;
};

INSTANTIATE_TEST_SUITE_P(
    Cases, TargetSizeSearchTable,
    ::testing::Values(SearchCase{"highest_fitting_quality_wins",
                                 "jpg",
                                 800,
                                 target_of(true, true, false, false),
                                 growing_fit_up_to_25,
                                 {{"jpegsave", 38},
                                  {"jpegsave", 19},
                                  {"jpegsave", 28},
                                  {"jpegsave", 23},
                                  {"jpegsave", 25},
                                  {"jpegsave", 26}},
                                 {900, 6, true}},
                      SearchCase{"no_fit_keeps_smallest",
                                 "jpg",
                                 800,
                                 target_of(true, true, false, false),
                                 jpeg_by_q(0),
                                 {{"jpegsave", 38},
                                  {"jpegsave", 19},
                                  {"jpegsave", 9},
                                  {"jpegsave", 4},
                                  {"jpegsave", 2},
                                  {"jpegsave", 1}},
                                 {1020, 6, false}},
                      SearchCase{"nothing_allowed",
                                 "jpg",
                                 800,
                                 target_of(false, false, false, false),
                                 jpeg_by_q(100),
                                 {},
                                 {5000, 0, false}},
                      // Width 400 fits at quality 1; the refinement then climbs while the size
                      // still fits, and a larger fitting result replaces a smaller one.
                      SearchCase{"downscale_then_refine",
                                 "jpg",
                                 800,
                                 target_of(true, false, true, false),
                                 [](const Seen& s) -> std::uint64_t {
                                   if (s.width == 0 || s.width > 440) return 1500;
                                   return s.q <= 40 ? 500 + 10 * s.q : 2000;
                                 },
                                 {{"jpegsave", 38},
                                  {"jpegsave", 19},
                                  {"jpegsave", 9},
                                  {"jpegsave", 4},
                                  {"jpegsave", 2},
                                  {"jpegsave", 1},
                                  {"jpegsave", 1, 680},
                                  {"jpegsave", 1, 560},
                                  {"jpegsave", 1, 440},
                                  {"jpegsave", 38, 440},
                                  {"jpegsave", 57, 440},
                                  {"jpegsave", 47, 440},
                                  {"jpegsave", 42, 440}},
                                 {880, 20, true}},
                      SearchCase{"narrow_image_gets_no_resize",
                                 "jpg",
                                 60,
                                 target_of(false, false, true, false),
                                 jpeg_by_q(0),
                                 {},
                                 {5000, 0, false}},
                      SearchCase{"hundred_pixels_three_widths_floored_at_64",
                                 "jpg",
                                 100,
                                 target_of(false, false, true, false),
                                 jpeg_by_q(0),
                                 {{"jpegsave", 75, 85}, {"jpegsave", 75, 70}, {"jpegsave", 75, 64}},
                                 {2500, 6, false}},
                      SearchCase{
                          "gif_palette_depths",
                          "gif",
                          100,
                          target_of(true, false, false, true),
                          [](const Seen& s) -> std::uint64_t { return s.depth == 1 ? 800 : 3000; },
                          {{"gifsave", 0, 0, 4}, {"gifsave", 0, 0, 2}, {"gifsave", 0, 0, 1}},
                          {800, 3, true}}),
    [](const auto& info) { return info.param.label; });

// Trials that fit but no longer show the picture.
INSTANTIATE_TEST_SUITE_P(
    Ruins, TargetSizeSearchTable,
    ::testing::Values(
        // Below quality 20 the picture is gone: those fits never become the result,
        // the smallest trial that keeps it does, and the target is not reached.
        SearchCase{"ruined_fits_never_win",
                   "jpg",
                   800,
                   target_of(true, true, false, false),
                   jpeg_by_q(19),
                   {{"jpegsave", 38},
                    {"jpegsave", 19},
                    {"jpegsave", 28},
                    {"jpegsave", 23},
                    {"jpegsave", 21},
                    {"jpegsave", 20}},
                   {1400, 6, false},
                   [](const Seen& s) { return s.q <= 19; }},
        // Quality 19 fits at the full width but is a ruin; a smaller width fits at
        // 19 too and keeps the picture, and the refinement climbs from there.
        SearchCase{"smaller_width_keeps_the_picture",
                   "jpg",
                   800,
                   target_of(true, false, true, false),
                   [](const Seen& s) -> std::uint64_t {
                     if (s.width != 0) return 300 + 10 * s.q;
                     return s.q <= 19 ? 900 : 1000 + 20 * s.q;
                   },
                   {{"jpegsave", 38},
                    {"jpegsave", 19},
                    {"jpegsave", 28},
                    {"jpegsave", 23},
                    {"jpegsave", 21},
                    {"jpegsave", 20},
                    {"jpegsave", 19, 680},
                    {"jpegsave", 47, 680},
                    {"jpegsave", 61, 680},
                    {"jpegsave", 68, 680},
                    {"jpegsave", 72, 680},
                    {"jpegsave", 70, 680},
                    {"jpegsave", 71, 680}},
                   {1000, 20, true},
                   [](const Seen& s) { return s.width == 0 && s.q <= 19; }},
        // Four colours fit but wash the picture out; two would only be worse.
        SearchCase{"palette_too_small_ends_the_stage",
                   "gif",
                   100,
                   target_of(true, false, false, true),
                   [](const Seen& s) -> std::uint64_t { return s.depth == 4 ? 3000 : 800; },
                   {{"gifsave", 0, 0, 4}, {"gifsave", 0, 0, 2}},
                   {3000, 2, false},
                   [](const Seen& s) { return s.depth <= 2; }}),
    [](const auto& info) { return info.param.label; });

TEST(TargetSizeSearch, CancelledSearchFailsAndLeavesTrials) {
  testing::ScratchDir tmp;
  testing::ScopedEnv env;
  env.set("TMPDIR", tmp.path().string());
  std::stop_source stop;
  TargetSizeContext ctx;
  ctx.output_path = tmp.write("out.jpg", "normal");
  ctx.save_input = tmp.write("in.png", "x");
  ctx.output_format = "jpg";
  ctx.normal_size = 6;
  ctx.cancel = stop.get_token();
  FakeTools tools;
  tools.size_of = [&](const Seen& s) -> std::uint64_t {
    if (s.op == "jpegsave") stop.request_stop();  // the batch is cancelled while a trial runs
    return 5;
  };
  auto t = target_of(true, false, false, false);
  t.bytes = 1;
  EXPECT_EQ(search_target_size(ctx, t, tools, true).error(), "cancelled");
  // The marked input, then the one trial.
  EXPECT_EQ(tools.seen.size(), 2u);
  EXPECT_EQ(tools.watermarks, 1);
  EXPECT_EQ(fs::file_size(ctx.output_path), 6u);
}

// Each trial is encoded once, with the mark already on: the trials at the full width read one
// marked lossless copy of the input, a resize trial gets the mark on its resized intermediate
// before the save. No encoded trial is decoded and encoded again.
TEST(TargetSizeSearch, WatermarkGoesOnTheLosslessPictureBeforeTheEncode) {
  testing::ScratchDir tmp;
  testing::ScopedEnv env;
  env.set("TMPDIR", tmp.path().string());
  TargetSizeContext ctx;
  ctx.output_path = tmp.write("out.jpg", std::string(5000, 'n'));
  ctx.save_input = tmp.write("in.png", "x");
  ctx.output_format = "jpg";
  ctx.normal_size = 5000;
  ctx.saver_help = "Q";
  ctx.source_width = 800;
  FakeTools tools;
  // Quality 38 is too large at the full width; a width of 680 fits.
  tools.size_of = [](const Seen& s) -> std::uint64_t { return s.width == 0 ? 2000 : 500; };
  auto target = target_of(true, false, true, false);
  auto got = search_target_size(ctx, target, tools, true);
  ASSERT_TRUE(got) << got.error();
  ASSERT_GE(tools.lines.size(), 3u);
  ASSERT_EQ(tools.stamped.size(), static_cast<std::size_t>(tools.watermarks));
  std::istringstream copy(tools.lines[0]);
  std::string op, in, marked;
  copy >> op >> in >> marked;
  EXPECT_EQ(op, "copy");
  EXPECT_EQ(in, ctx.save_input.string());
  EXPECT_TRUE(marked.ends_with(".v")) << marked;
  EXPECT_EQ(tools.stamped.front(), fs::path(marked));
  // Every quality trial reads the marked copy.
  std::size_t resizes = 0;
  for (std::size_t i = 1; i < tools.lines.size(); ++i) {
    std::istringstream line(tools.lines[i]);
    std::string output;
    line >> op >> in >> output;
    if (op == "thumbnail") {
      ++resizes;
      EXPECT_EQ(in, ctx.save_input.string());
      EXPECT_TRUE(output.ends_with(".v")) << output;
      // The mark goes on the resized picture, which the next command saves.
      EXPECT_NE(std::ranges::find(tools.stamped, fs::path(output)), tools.stamped.end());
      ASSERT_LT(i + 1, tools.lines.size());
      EXPECT_TRUE(tools.lines[i + 1].starts_with("jpegsave " + output + " ")) << tools.lines[i + 1];
      ++i;
    } else {
      EXPECT_EQ(op, "jpegsave");
      EXPECT_EQ(in, marked);
    }
  }
  EXPECT_GE(resizes, 1u);
  EXPECT_EQ(tools.watermarks, 1 + static_cast<int>(resizes));
  EXPECT_TRUE(got->reached);
}

TEST(TargetSizeSearch, FailedTrialIsLoggedAndNeverWins) {
  testing::ScratchDir tmp;
  testing::ScopedEnv env;
  env.set("TMPDIR", tmp.path().string());
  testing::LogCapture logs;
  TargetSizeContext ctx;
  ctx.output_path = tmp.write("out.jpg", std::string(5000, 'n'));
  ctx.save_input = tmp.write("in.png", "x");
  ctx.output_format = "jpg";
  ctx.normal_size = 5000;
  ctx.saver_help = "Q";
  FakeTools tools;
  tools.failing_call = 0;
  tools.size_of = jpeg_by_q(19);
  auto got = search_target_size(ctx, target_of(true, false, false, false), tools, false);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (TargetSizeOutcome{900, 6, true}));
  EXPECT_EQ(logs.messages("glimmerfold_lib::infra::target_size", spdlog::level::warn),
            std::vector<std::string>{"target-size attempt failed: boom"});
}

TEST(TargetSizeOptions, KeepAndQualityOfTheTrialRecord) {
  config::AppConfig s;
  EXPECT_EQ(target_save_options(s, "jpeg"), "none");
  EXPECT_EQ(target_save_options(s, "tiff"), "");
  EXPECT_EQ(target_save_options(s, "bmp"), "");
  const auto jxl = target_format_options(s, "jxl", 30, true);
  ASSERT_TRUE(jxl.jxl_option);
  EXPECT_EQ(jxl.jxl_option->q, 30);
  EXPECT_EQ(jxl.jxl_option->keep, "none");
  const auto gif = target_format_options(s, "gif", 30, true);
  ASSERT_TRUE(gif.gif_option);
  EXPECT_EQ(gif.gif_option->bitdepth, config::default_gif_option().bitdepth);
  EXPECT_EQ(gif.gif_option->keep, "none");
}

}  // namespace
}  // namespace glimmerfold::infra::target_size
