// A plan read into the settings of a run: each value by its kind, a bad value's default, the
// encoder records, and which plan is the active one.
#include "infra/config/plan_settings.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "infra/config/builtin_plans.hpp"
#include "infra/config/encoder_options.hpp"
#include "support/log_capture.hpp"

namespace glimmerfold::infra::config {
namespace {

// Wraps the filters in a plan with a single group, so a test can aim at one parameter while the
// rest of the plan's parameters are missing and take their defaults.
Plan plan_with(std::string group, std::vector<PlanFilter> filters) {
  Plan plan;
  plan.name = "p";
  plan.groups = {{true, std::move(group), std::move(filters)}};
  return plan;
}

// Starts from the default settings. Tests that need other values in the snapshot, to see whether
// they survive, call apply_plan themselves.
AppConfig apply(const Plan& plan) {
  return apply_plan(build_default_config(), plan);
}

// A value the plan holds but cannot give counts as absent: its parameter takes the default that
// the plan editor shows and the built-in plans carry, the run goes on.
TEST(PlanSettings, ReadsEachValueByItsKindAndABadOneTakesItsDefault) {
  struct Case {
    std::string what;
    std::string group;
    PlanFilter filter;
    // A predicate instead of an expected value, since the rows look at fields of different types
    // and some at several fields at once.
    std::function<bool(const AppConfig&)> holds;
    bool passed_over = false;  // logged as a value that cannot be used
  };
  constexpr bool kPassedOver = true;
  // A filter gives its name, the kind of its value and the value as text, and the kind must suit
  // the parameter: 300 marked as string is refused for svgDPI. Numbers may carry a fraction or
  // exponent, so 300.9 gives 300 and +2e2 gives 200, while 5000000000 exceeds 32 bits and leaves
  // 144. A flag is on only for 1; the text true reads as off without a warning. An empty outDir
  // keeps the snapshot's folder, also without a warning. JSON may be followed by a line break but
  // not by other text.
  const std::vector<Case> cases = {
      {"gravity 300",
       "watermark",
       {"gravity", "int", "300"},
       [](auto& s) { return s.watermark.gravity == 8; },
       kPassedOver},
      {"gravity 5",
       "watermark",
       {"gravity", "int", "5"},
       [](auto& s) { return s.watermark.gravity == 5; }},
      {"margin abc",
       "watermark",
       {"margin", "int", "abc"},
       [](auto& s) { return s.watermark.margin == 20u; },
       kPassedOver},
      {"empty margin",
       "watermark",
       {"margin", "int", ""},
       [](auto& s) { return s.watermark.margin == 20u; },
       kPassedOver},
      {"opacity -1",
       "watermark",
       {"opacity", "int", "-1"},
       [](auto& s) { return s.watermark.opacity == 100u; },
       kPassedOver},
      {"scale 1e20",
       "watermark",
       {"scale", "int", "1e20"},
       [](auto& s) { return s.watermark.scale == 20u; },
       kPassedOver},
      {"svgDPI -5",
       "convert-format",
       {"svgDPI", "int", "-5"},
       [](auto& s) { return s.svg_dpi == 144u; },
       kPassedOver},
      {"svgDPI too big",
       "convert-format",
       {"svgDPI", "int", "5000000000"},
       [](auto& s) { return s.svg_dpi == 144u; },
       kPassedOver},
      {"svgDPI nan",
       "convert-format",
       {"svgDPI", "int", "nan"},
       [](auto& s) { return s.svg_dpi == 144u; },
       kPassedOver},
      {"svgDPI fraction",
       "convert-format",
       {"svgDPI", "int", "300.9"},
       [](auto& s) { return s.svg_dpi == 300u; }},
      {"svgDPI exponent",
       "convert-format",
       {"svgDPI", "int", "+2e2"},
       [](auto& s) { return s.svg_dpi == 200u; }},
      {"svgDPI as text",
       "convert-format",
       {"svgDPI", "string", "300"},
       [](auto& s) { return s.svg_dpi == 144u; },
       kPassedOver},
      {"target as number",
       "convert-format",
       {"target", "int", "3"},
       [](auto& s) { return s.target == "originType"; },
       kPassedOver},
      {"bytes -1",
       "target-size",
       {"bytes", "int", "-1"},
       [](auto& s) { return s.target_size.bytes == 204800u; },
       kPassedOver},
      {"upscale 3",
       "upscale",
       {"scale", "int", "3"},
       [](auto& s) { return s.upscale_scale == 0u; },
       kPassedOver},
      {"upscale 4",
       "upscale",
       {"scale", "int", "4"},
       [](auto& s) { return s.upscale_scale == 4u; }},
      {"flag as text",
       "save-as",
       {"overwritetarget", "string", "1"},
       [](auto& s) { return !s.overwrite_target; },
       kPassedOver},
      {"flag true",
       "save-as",
       {"overwritetarget", "bool", "true"},
       [](auto& s) { return !s.overwrite_target; }},
      {"flag",
       "save-as",
       {"overwritetarget", "bool", "1"},
       [](auto& s) { return s.overwrite_target; }},
      {"empty outDir",
       "save-as",
       {"outDir", "string", ""},
       [](auto& s) { return s.default_out_dir == "/default/out"; }},
      {"outDir",
       "save-as",
       {"outDir", "string", "/plan/out"},
       [](auto& s) { return s.default_out_dir == "/plan/out"; }},
      {"sizes",
       "generate-size",
       {"sizes", "json", R"([{"width":800}])"},
       [](auto& s) { return s.sizes.size() == 1 && s.sizes[0].width == 800u; }},
      {"sizes and line break",
       "generate-size",
       {"sizes", "json", "[{\"width\":800}]\n"},
       [](auto& s) { return s.sizes.size() == 1; }},
      {"sizes and text",
       "generate-size",
       {"sizes", "json", R"([{"width":800}] x)"},
       [](auto& s) { return s.sizes.empty(); },
       kPassedOver},
      {"sizes unclosed",
       "generate-size",
       {"sizes", "json", "[{"},
       [](auto& s) { return s.sizes.empty(); },
       kPassedOver},
      {"sizes as text",
       "generate-size",
       {"sizes", "string", R"([{"width":800}])"},
       [](auto& s) { return s.sizes.empty(); },
       kPassedOver},
      {"model general",
       "cutout",
       {"model", "string", "general"},
       [](auto& s) { return s.cutout_model == "birefnet"; }},
      {"missing filter",
       "watermark",
       {"other", "int", "1"},
       [](auto& s) {
         // The group is there but holds only an unknown name. That name is ignored without a
         // warning, and the parameters it lacks take their defaults.
         return s.watermark.gravity == 8 && s.watermark.margin == 20u && !s.watermark.enable;
       }},
  };
  for (const auto& c : cases) {
    // A new capture for each row keeps the warnings of earlier rows out of the count.
    testing::LogCapture logs;
    auto snapshot = build_default_config();
    // A fixed folder replaces the one from the defaults, so the empty outDir row can tell that the
    // snapshot's value was kept.
    snapshot.default_out_dir = "/default/out";
    auto settings = apply_plan(snapshot, plan_with(c.group, {c.filter}));
    EXPECT_TRUE(c.holds(settings)) << c.what;
    // The count is exact in both directions: a refused value warns once, and a usable, missing or
    // merely empty one stays silent.
    EXPECT_EQ(logs.messages("glimmerfold_lib::infra::config", spdlog::level::warn).size(),
              c.passed_over ? 1u : 0u)
        << c.what;
  }
}

// The plan of the fault: in a plan the user made, two watermark values that cannot be used take
// their defaults and every other value of the plan still applies.
TEST(PlanSettings, BadWatermarkValuesLeaveTheRestOfThePlan) {
  // A built-in plan is the base because it already holds these filters; the loop only rewrites
  // values and adds none. Group and filter name are both compared, since a name such as scale
  // occurs in more than one group.
  Plan plan = build_compress_plan("", "mine", true);
  for (auto& group : plan.groups) {
    for (auto& filter : group.filters) {
      if (group.name == "watermark" && filter.name == "gravity") filter.args = "300";
      if (group.name == "watermark" && filter.name == "margin") filter.args = "abc";
      if (group.name == "watermark" && filter.name == "opacity") filter.args = "40";
      if (group.name == "watermark" && filter.name == "enable") filter.args = "1";
      if (group.name == "convert-format" && filter.name == "target") filter.args = "webp";
    }
  }
  // The capture has to exist before the plan is applied, as the warnings are written during that
  // call.
  testing::LogCapture logs;
  auto settings = apply(plan);
  EXPECT_EQ(settings.target, "webp");
  EXPECT_TRUE(settings.watermark.enable);
  EXPECT_EQ(settings.watermark.gravity, 8);
  EXPECT_EQ(settings.watermark.margin, 20u);
  EXPECT_EQ(settings.watermark.opacity, 40u);
  // Comparing the whole list fixes wording, order and number, so the three usable values must log
  // nothing. Each message names the plan, the group and filter, the kind and the raw text, which
  // lets a user find the value.
  EXPECT_EQ(logs.messages("glimmerfold_lib::infra::config", spdlog::level::warn),
            (std::vector<std::string>{
                "plan 'mine': watermark/gravity int \"300\" cannot be used; its default applies",
                "plan 'mine': watermark/margin int \"abc\" cannot be used; its default applies"}));
}

TEST(PlanSettings, PlanWithoutGroupsResetsPlanFieldsAndKeepsTheRest) {
  auto snapshot = build_default_config();
  snapshot.libvips_cmd_path = "/opt/vips";
  // The watermark and the sizes are set away from their defaults, so that a value carried over
  // from the snapshot would show.
  snapshot.watermark.enable = true;
  snapshot.sizes = {{100, std::nullopt, 0}};
  // A plan with no groups is still applied. Fields that belong to plans return to their defaults,
  // here the watermark to off and the sizes to an empty list, while the libvips path and the JPEG
  // record come from the snapshot.
  auto settings = apply_plan(snapshot, Plan{});
  EXPECT_EQ(settings.libvips_cmd_path, "/opt/vips");
  EXPECT_FALSE(settings.watermark.enable);
  EXPECT_TRUE(settings.sizes.empty());
  EXPECT_EQ(settings.target, "originType");
  EXPECT_TRUE(settings.convert_enable);
  EXPECT_EQ(settings.jpg_option, snapshot.jpg_option);
}

// A plan that lacks a filter runs as one that holds the filter at the default the base plan and
// the interface's copy of the filter table carry.
TEST(PlanSettings, AMissingFilterRunsAsItsDefaultInTheBasePlan) {
  auto snapshot = build_default_config();
  // Each of these differs from its default. If a missing filter fell back to the snapshot instead,
  // the two results below would part.
  snapshot.target = "webp";
  snapshot.svg_dpi = 1;
  snapshot.watermark.margin = 1;
  snapshot.target_size.bytes = 1;
  snapshot.cutout_model = "other";
  Plan base = build_base_plan();
  // An empty outDir leaves the snapshot's folder in place, just as a missing filter does. With a
  // folder of its own in the base plan, the two runs could differ for that reason alone.
  set_group_filter(base.groups, "save-as", "outDir", "");
  auto from_base = apply_plan(snapshot, base);
  auto from_nothing = apply_plan(snapshot, Plan{});
  // The base plan's encoder filters make the format records present.
  from_nothing.jpg_option = from_base.jpg_option;
  // With the nine records made equal, the comparison of whole settings covers everything else,
  // including fields added later.
  from_nothing.png_option = from_base.png_option;
  from_nothing.webp_option = from_base.webp_option;
  from_nothing.avif_option = from_base.avif_option;
  from_nothing.gif_option = from_base.gif_option;
  from_nothing.heif_option = from_base.heif_option;
  from_nothing.jp2k_option = from_base.jp2k_option;
  from_nothing.jxl_option = from_base.jxl_option;
  from_nothing.tiff_option = from_base.tiff_option;
  EXPECT_EQ(from_base, from_nothing);
  // Equality alone would also hold if both runs kept the snapshot's 1, so two results are checked
  // against fixed numbers.
  EXPECT_EQ(from_nothing.target_size.bytes, 204800u);
  EXPECT_EQ(from_nothing.svg_dpi, 144u);
}

TEST(PlanSettings, FormatFiltersDecodeOverTheFormatDefaults) {
  // The part before the dot selects the format record and the part after it the field. Here q
  // becomes 60 and every other field has the JPEG default.
  auto good = apply(plan_with("convert-format", {{"jpgOption.q", "int", "60"}}));
  auto expected = default_jpg_option();
  expected.q = 60;
  EXPECT_EQ(good.jpg_option, expected);

  // With nothing after the dot there is no field to set, so the filter has no effect and the
  // record stays as the snapshot had it.
  auto ignored = apply(plan_with("convert-format", {{"jpgOption.", "int", "60"}}));
  EXPECT_EQ(ignored.jpg_option, build_default_config().jpg_option);
}

// One field the record cannot take costs that field only: the format's other fields stay.
TEST(PlanSettings, AnUnusableFormatFieldTakesItsDefaultAlone) {
  testing::LogCapture logs;
  // The first value is no number and the third has a kind its field refuses, so each costs one
  // warning and leaves its default. The good value between them must survive both.
  auto settings = apply(plan_with("convert-format", {{"jpgOption.q", "int", "abc"},
                                                     {"jpgOption.keep", "string", "none"},
                                                     {"jpgOption.interlace", "string", "1"}}));
  auto expected = default_jpg_option();
  expected.keep = "none";
  EXPECT_EQ(settings.jpg_option, expected);
  EXPECT_EQ(logs.messages("glimmerfold_lib::infra::config", spdlog::level::warn).size(), 2u);
}

TEST(PlanSettings, TheActivePlanIsTheFirstEnabledElseTheFirst) {
  auto named = [](std::string name, bool enable) {
    Plan p;
    p.name = std::move(name);
    p.enable = enable;
    return p;
  };
  // With no plans there is nothing to point to, so callers must check for null before they use the
  // result. The lists below are not empty and can be read directly.
  EXPECT_EQ(active_plan({}), nullptr);
  // Two plans are enabled, which shows that the order in the list decides: b comes before c and
  // wins.
  const std::vector<Plan> second = {named("a", false), named("b", true), named("c", true)};
  EXPECT_EQ(active_plan(second)->name, "b");
  // When none is enabled the first plan still runs, so switching every plan off does not amount to
  // having no plans.
  const std::vector<Plan> none = {named("a", false), named("b", false)};
  EXPECT_EQ(active_plan(none)->name, "a");

  // No plans: the run takes the settings as they stand.
  auto flat = build_default_config();
  // An empty list differs from an empty plan. Here avif and the enabled watermark are left alone,
  // whereas applying a plan without groups would reset them both.
  flat.plans.clear();
  flat.target = "avif";
  flat.watermark.enable = true;
  EXPECT_EQ(apply_active_plan(flat), flat);
  // The disabled plan stands first, so the result can match the second one only if the enabled
  // flag is honoured.
  flat.plans = {named("x", false), build_webp_plan("webp", "w", true)};
  EXPECT_EQ(apply_active_plan(flat), apply_plan(flat, flat.plans[1]));
  // The settings still say avif at this point, so webp can come only from the plan.
  EXPECT_EQ(apply_active_plan(flat).target, "webp");
}

}  // namespace
}  // namespace glimmerfold::infra::config
