#include "infra/config/builtin_plans.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scoped_env.hpp"

namespace glimmerfold::infra::config {
namespace {

using glimmerfold::testing::ScopedEnv;

struct ExpectedGroup {
  std::string name;
  std::vector<PlanFilter> filters;
};

// The base plan's groups and filters as the plan tables give them, with HOME at /home/demo.
std::vector<ExpectedGroup> expected_base_groups() {
  return {
      {"convert-format",
       {
           {"enable", "bool", "1"},
           {"target", "string", "originType"},
           {"quality", "int", "80"},
           {"lossless", "bool", "0"},
           {"svgDPI", "int", "144"},
           {"pdfPreset", "string", "ebook"},
           {"jpgOption.q", "int", "75"},
           {"jpgOption.interlace", "bool", "0"},
           {"jpgOption.optimize_coding", "bool", "1"},
           {"jpgOption.trellis_quant", "bool", "0"},
           {"jpgOption.overshoot_deringing", "bool", "0"},
           {"jpgOption.optimize_scans", "bool", "0"},
           {"jpgOption.quant_table", "int", "3"},
           {"jpgOption.keep", "string", "none"},
           {"jpgOption.restart_interval", "int", "16"},
           {"jpgOption.subsample_mode", "string", "off"},
           {"webpOption.q", "int", "80"},
           {"webpOption.alpha_q", "int", "100"},
           {"webpOption.lossless", "bool", "0"},
           {"webpOption.near_lossless", "bool", "0"},
           {"webpOption.smart_subsample", "bool", "1"},
           {"webpOption.effort", "int", "4"},
           {"webpOption.min_size", "bool", "1"},
           {"webpOption.mixed", "bool", "1"},
           {"pngOption.compression", "int", "9"},
           {"pngOption.interlace", "bool", "0"},
           {"pngOption.filter", "string", "none"},
           {"pngOption.palette", "bool", "1"},
           {"pngOption.q", "int", "75"},
           {"pngOption.dither", "int", "1"},
           {"pngOption.bitdepth", "int", "8"},
           {"pngOption.effort", "int", "7"},
           {"pngOption.keep", "string", "none"},
           {"avifOption.q", "int", "40"},
           {"avifOption.bitdepth", "int", "8"},
           {"avifOption.lossless", "bool", "0"},
           {"avifOption.effort", "int", "4"},
           {"avifOption.subsample_mode", "string", "off"},
           {"avifOption.keep", "string", "none"},
           {"gifOption.dither", "int", "1"},
           {"gifOption.effort", "int", "7"},
           {"gifOption.bitdepth", "int", "6"},
           {"gifOption.interframe_maxerror", "int", "32"},
           {"gifOption.reuse", "bool", "1"},
           {"gifOption.interpalette_maxerror", "int", "32"},
           {"gifOption.interlace", "bool", "0"},
           {"gifOption.keep", "string", "none"},
           {"heifOption.q", "int", "40"},
           {"heifOption.bitdepth", "int", "8"},
           {"heifOption.lossless", "bool", "0"},
           {"heifOption.effort", "int", "4"},
           {"heifOption.subsample_mode", "string", "off"},
           {"heifOption.keep", "string", "none"},
           {"heifOption.compression", "string", "hevc"},
           {"heifOption.encoder", "string", "auto"},
           {"jp2kOption.tile_width", "int", "256"},
           {"jp2kOption.tile_height", "int", "256"},
           {"jp2kOption.lossless", "bool", "0"},
           {"jp2kOption.q", "int", "75"},
           {"jp2kOption.subsample_mode", "string", "off"},
           {"jp2kOption.keep", "string", "none"},
           {"jxlOption.q", "int", "75"},
           {"jxlOption.tier", "int", "2"},
           {"jxlOption.distance", "int", "2"},
           {"jxlOption.effort", "int", "9"},
           {"jxlOption.lossless", "bool", "0"},
           {"jxlOption.keep", "string", "none"},
           {"tiffOption.q", "int", "80"},
           {"tiffOption.tile", "bool", "0"},
           {"tiffOption.tile_width", "int", "256"},
           {"tiffOption.tile_height", "int", "256"},
           {"tiffOption.pyramid", "bool", "0"},
           {"tiffOption.bitdepth", "int", "8"},
           {"tiffOption.miniswhite", "bool", "0"},
           {"tiffOption.xres", "int", "1"},
           {"tiffOption.yres", "int", "1"},
       }},
      {"generate-size", {{"sizes", "json", "[]"}, {"highQuality", "bool", "1"}}},
      {"save-as",
       {{"prefix", "string", ""},
        {"suffix", "string", ""},
        {"outDir", "string", "/home/demo/Glimmerfold"},
        {"overwritetarget", "bool", "0"}}},
      {"watermark",
       {{"enable", "bool", "0"},
        {"type", "string", "image"},
        {"imagePath", "string", ""},
        {"gravity", "int", "8"},
        {"margin", "int", "20"},
        {"scale", "int", "20"},
        {"opacity", "int", "100"}}},
      {"target-size",
       {{"enabled", "bool", "0"},
        {"bytes", "int", "204800"},
        {"allow_quality", "bool", "1"},
        {"allow_strip_metadata", "bool", "1"},
        {"allow_downscale", "bool", "0"},
        {"allow_reduce_frames", "bool", "0"}}},
      {"upscale", {{"scale", "int", "0"}}},
      {"cutout", {{"enable", "bool", "0"}, {"model", "string", "birefnet_lite"}}},
  };
}

constexpr char kDefaultSizes[] =
    R"([{"width":400,"height":300,"strategy":0},{"width":1200,"height":630,"strategy":0},)"
    R"({"width":1920,"strategy":1}])";

class BuiltinPlans : public ::testing::Test {
 protected:
  void SetUp() override { env_.set("HOME", "/home/demo"); }
  ScopedEnv env_;
};

// Compares a plan's groups with the expected ones filter by filter, so a failure names the
// filter that differs.
void expect_groups(const Plan& plan, const std::vector<ExpectedGroup>& expected) {
  ASSERT_EQ(plan.groups.size(), expected.size()) << plan.id;
  for (std::size_t g = 0; g < expected.size(); ++g) {
    const auto& group = plan.groups[g];
    EXPECT_EQ(group.name, expected[g].name) << plan.id;
    EXPECT_TRUE(group.enable) << plan.id << " " << group.name;
    ASSERT_EQ(group.filters.size(), expected[g].filters.size()) << plan.id << " " << group.name;
    for (std::size_t f = 0; f < group.filters.size(); ++f) {
      EXPECT_EQ(group.filters[f], expected[g].filters[f])
          << plan.id << " " << group.name << " filter " << f << " is " << group.filters[f].name
          << "/" << group.filters[f].args_type << "/" << group.filters[f].args;
    }
  }
}

void set_expected(std::vector<ExpectedGroup>& groups, const std::string& group,
                  const std::string& filter, const std::string& args) {
  for (auto& g : groups) {
    if (g.name != group) continue;
    for (auto& f : g.filters) {
      if (f.name == filter) f.args = args;
    }
  }
}

TEST_F(BuiltinPlans, BasePlanHoldsEveryParameterDefault) {
  const Plan base = build_base_plan();
  EXPECT_TRUE(base.is_default);
  EXPECT_TRUE(base.enable);
  EXPECT_EQ(base.id, "compress");
  EXPECT_EQ(base.name, "plans.preset.compress");
  EXPECT_EQ(base.version, "1.0.7");
  expect_groups(base, expected_base_groups());
}

TEST_F(BuiltinPlans, SixPlansEachChangeOneFilterOfTheBase) {
  struct Case {
    std::string id, name;
    bool enable;
    std::string group, filter, args;  // the one change; empty group for none
  };
  const Case cases[] = {
      {"compress", "plans.preset.compress", true, "", "", ""},
      {"webp", "plans.preset.webp", false, "convert-format", "target", "webp"},
      {"target-size", "plans.preset.targetSize", false, "target-size", "enabled", "1"},
      {"sizes", "plans.preset.sizes", false, "generate-size", "sizes", kDefaultSizes},
      {"upscale", "plans.preset.upscale", false, "upscale", "scale", "2"},
      {"cutout", "plans.preset.cutout", false, "cutout", "enable", "1"},
  };
  const auto plans = build_builtin_plans();
  ASSERT_EQ(plans.size(), std::size(cases));
  for (std::size_t i = 0; i < plans.size(); ++i) {
    const auto& c = cases[i];
    const Plan& plan = plans[i];
    EXPECT_EQ(plan.id, c.id);
    EXPECT_EQ(plan.name, c.name);
    EXPECT_EQ(plan.enable, c.enable) << c.id;
    EXPECT_TRUE(plan.is_default) << c.id;
    EXPECT_EQ(plan.version, "1.0.7") << c.id;
    auto expected = expected_base_groups();
    if (!c.group.empty()) set_expected(expected, c.group, c.filter, c.args);
    expect_groups(plan, expected);
  }
}

TEST_F(BuiltinPlans, OutDirIsTheDefaultOutputFolderOfTheMoment) {
  env_.set("HOME", std::string("/home/d\xFFmo"));
  const Plan plan = build_base_plan();
  EXPECT_EQ(plan.groups[2].filters[2].args, "/home/d\xEF\xBF\xBDmo/Glimmerfold");
}

TEST(DefaultSizesJson, IsTheCompactListOfThreeSizes) {
  EXPECT_EQ(build_default_sizes_json(), kDefaultSizes);
}

TEST(PlanFloatText, IsPlainShortestDecimal) {
  struct Case {
    double value;
    std::string expected;
  };
  const Case cases[] = {
      {1.0, "1"},   {32.0, "32"},     {2.0, "2"},          {0.5, "0.5"},
      {0.1, "0.1"}, {-1.25, "-1.25"}, {1e-7, "0.0000001"}, {1e20, "100000000000000000000"},
      {0.0, "0"}};
  for (const auto& c : cases) EXPECT_EQ(plan_float_text(c.value), c.expected) << c.value;
}

TEST(SetGroupFilter, ChangesOnlyTheFirstMatchOfTheFirstGroupOfThatName) {
  const std::vector<PlanGroup> groups{
      {true, "save-as", {{"outDir", "string", "a"}, {"outDir", "string", "b"}}},
      {true, "save-as", {{"prefix", "string", "p"}}},
      {true, "empty", {}},
  };
  struct Case {
    std::string group, filter;
    std::vector<PlanGroup> expected;
  };
  auto changed = groups;
  changed[0].filters[0].args = "new";
  const Case cases[] = {
      {"save-as", "outDir", changed},
      {"save-as", "prefix", groups},  // only the first save-as
                                      // group is searched
      {"Save-As", "outDir", groups},
      {"missing", "outDir", groups},
      {"empty", "outDir", groups},
  };
  for (const auto& c : cases) {
    auto plain = groups;
    set_group_filter(plain, c.group, c.filter, "new");
    EXPECT_EQ(plain, c.expected) << c.group << "/" << c.filter;
    Plan plan;
    plan.groups = groups;
    set_group_filter_json(plan, c.group, c.filter, "new");
    EXPECT_EQ(plan.groups, c.expected) << c.group << "/" << c.filter;
  }
}

TEST_F(BuiltinPlans, ResetRebuildsTheGroupsOfThePlansId) {
  struct Case {
    std::string label;
    std::string id;
    std::vector<PlanGroup> groups;  // the plan's groups before the reset
    std::string expected_out_dir;
    std::string changed_group, changed_filter, changed_args;  // change against the base
  };
  const std::vector<PlanGroup> own_out_dir{{true, "save-as", {{"outDir", "string", "/out"}}}};
  const std::vector<PlanGroup> two_save_as{{true, "save-as", {{"prefix", "string", "x"}}},
                                           {true, "save-as", {{"outDir", "string", "/second"}}}};
  const std::vector<PlanGroup> empty_out_dir{{true, "save-as", {{"outDir", "string", ""}}}};
  const std::string home_out = "/home/demo/Glimmerfold";
  const Case cases[] = {
      {"user plan keeps its outDir", "", own_out_dir, "/out", "", "", ""},
      {"webp", "webp", {}, home_out, "convert-format", "target", "webp"},
      {"sizes", "sizes", own_out_dir, "/out", "generate-size", "sizes", kDefaultSizes},
      {"unknown id gets the base groups", "mine", {}, home_out, "", "", ""},
      {"only the first save-as group is read", "compress", two_save_as, home_out, "", "", ""},
      {"empty outDir leaves the default", "cutout", empty_out_dir, home_out, "cutout", "enable",
       "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Plan plan{false, false, c.id, "My plan", "9", c.groups};
    reset_builtin_plan(plan);
    EXPECT_EQ(plan.id, c.id);
    EXPECT_EQ(plan.name, "My plan");
    EXPECT_EQ(plan.version, "9");
    EXPECT_FALSE(plan.is_default);
    EXPECT_FALSE(plan.enable);
    auto expected = expected_base_groups();
    set_expected(expected, "save-as", "outDir", c.expected_out_dir);
    if (!c.changed_group.empty()) {
      set_expected(expected, c.changed_group, c.changed_filter, c.changed_args);
    }
    expect_groups(plan, expected);
  }
}

}  // namespace
}  // namespace glimmerfold::infra::config
