// A watched folder's plan read into job settings.
#include "infra/watcher/plan_options.hpp"

#include <gtest/gtest.h>

#include "infra/config/encoder_options.hpp"

namespace glimmerfold::infra::watcher {
namespace {

using config::Plan;
using config::PlanFilter;
using config::PlanGroup;

Plan plan_with(std::string group, PlanFilter filter) {
  Plan plan;
  plan.name = "p";
  plan.groups = {{true, std::move(group), {std::move(filter)}}};
  return plan;
}

config::AppConfig apply(const Plan& plan) {
  return build_watch_job_options(config::build_default_config(), plan);
}

TEST(BuildWatchJobOptions, ReadsEachFilterByItsKind) {
  struct Case {
    std::string group;
    PlanFilter filter;
    std::function<bool(const config::AppConfig&)> holds;
    std::string what;
  };
  const std::vector<Case> cases = {
      {"convert-format", {"svgDPI", "int", "-5"}, [](auto& s) { return s.svg_dpi == 144; }, "neg"},
      {"convert-format",
       {"svgDPI", "int", "5000000000"},
       [](auto& s) { return s.svg_dpi == 144; },
       "too big"},
      {"convert-format",
       {"svgDPI", "int", "300.9"},
       [](auto& s) { return s.svg_dpi == 300; },
       "fraction"},
      {"convert-format",
       {"svgDPI", "int", "+2e2"},
       [](auto& s) { return s.svg_dpi == 200; },
       "exponent"},
      {"convert-format", {"svgDPI", "int", "abc"}, [](auto& s) { return s.svg_dpi == 144; }, "abc"},
      {"convert-format",
       {"svgDPI", "string", "300"},
       [](auto& s) { return s.svg_dpi == 144; },
       "kind"},
      {"target-size",
       {"bytes", "int", "-1"},
       [](auto& s) { return s.target_size.bytes == 204800u; },
       "bytes"},
      {"upscale", {"scale", "int", "3"}, [](auto& s) { return s.upscale_scale == 0u; }, "scale 3"},
      {"upscale", {"scale", "int", "4"}, [](auto& s) { return s.upscale_scale == 4u; }, "scale 4"},
      {"save-as",
       {"overwritetarget", "string", "1"},
       [](auto& s) { return !s.overwrite_target; },
       "string flag"},
      {"save-as",
       {"overwritetarget", "bool", "1"},
       [](auto& s) { return s.overwrite_target; },
       "flag"},
      {"save-as",
       {"outDir", "string", ""},
       [](auto& s) { return s.default_out_dir == "/default/out"; },
       "empty outDir"},
      {"save-as",
       {"outDir", "string", "/plan/out"},
       [](auto& s) { return s.default_out_dir == "/plan/out"; },
       "outDir"},
      {"generate-size",
       {"sizes", "json", R"([{"width":800}])"},
       [](auto& s) { return s.sizes.size() == 1 && s.sizes[0].width == 800u; },
       "sizes"},
      {"generate-size",
       {"sizes", "json", "[{\"width\":800}]\n"},
       [](auto& s) { return s.sizes.size() == 1; },
       "sizes and line break"},
      {"generate-size",
       {"sizes", "json", R"([{"width":800}] x)"},
       [](auto& s) { return s.sizes.empty(); },
       "trailing text"},
      {"generate-size",
       {"sizes", "json", "[{"},
       [](auto& s) { return s.sizes.empty(); },
       "invalid"},
      {"watermark",
       {"gravity", "int", "300"},
       [](auto& s) { return s.watermark.gravity == 8; },
       "gravity"},
      {"cutout",
       {"model", "string", "general"},
       [](auto& s) { return s.cutout_model == "birefnet"; },
       "model"},
  };
  for (const auto& c : cases) {
    auto snapshot = config::build_default_config();
    snapshot.default_out_dir = "/default/out";
    auto settings = build_watch_job_options(snapshot, plan_with(c.group, c.filter));
    EXPECT_TRUE(c.holds(settings)) << c.what;
  }
}

TEST(BuildWatchJobOptions, PlanWithoutGroupsResetsPlanFieldsAndKeepsTheRest) {
  auto snapshot = config::build_default_config();
  snapshot.libvips_cmd_path = "/opt/vips";
  snapshot.watermark.enable = true;
  snapshot.sizes = {{100, std::nullopt, 0}};
  auto settings = build_watch_job_options(snapshot, Plan{});
  EXPECT_EQ(settings.libvips_cmd_path, "/opt/vips");
  EXPECT_FALSE(settings.watermark.enable);
  EXPECT_TRUE(settings.sizes.empty());
  EXPECT_EQ(settings.target, "originType");
  EXPECT_TRUE(settings.convert_enable);
  EXPECT_EQ(settings.jpg_option, snapshot.jpg_option);
}

TEST(BuildWatchJobOptions, FormatFiltersDecodeOverTheFormatDefaults) {
  auto good = apply(plan_with("convert-format", {"jpgOption.q", "int", "60"}));
  auto expected = config::default_jpg_option();
  expected.q = 60;
  EXPECT_EQ(good.jpg_option, expected);

  auto bad = apply(plan_with("convert-format", {"jpgOption.q", "string", "60"}));
  EXPECT_EQ(bad.jpg_option, config::default_jpg_option());

  auto ignored = apply(plan_with("convert-format", {"jpgOption.", "int", "60"}));
  EXPECT_EQ(ignored.jpg_option, config::build_default_config().jpg_option);
}

TEST(MimeForExtension, UpperCasedExtensionPicksTheType) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"JPEG", "image/jpeg"},     {"jpg", "image/jpeg"},
      {"Jp2", "image/jp2"},       {"svg", "image/svg+xml"},
      {"pdf", "application/pdf"}, {"heic", "image/heic"},
      {"Tif", "image/tif"},       {"", "image/"}};
  for (const auto& [ext, mime] : cases) EXPECT_EQ(mime_for_extension(ext), mime) << ext;
}

}  // namespace
}  // namespace glimmerfold::infra::watcher
