/*
 * Checks the built-in plans against a fixture holding the groups of the base plan. The expected
 * groups are read from the file, changed in a single filter where a plan differs, and compared
 * filter by filter with what the builders return. The same helpers check that a reset rebuilds the
 * groups by the plan's id and keeps its output folder. HOME has to be set before a plan is built,
 * because the default output folder is derived from it.
 */
#include "infra/config/builtin_plans.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "infra/config/fields.hpp"
#include "infra/json/record_writer.hpp"
#include "infra/json/value_record_decoder.hpp"
#include "support/scoped_env.hpp"

namespace glimmerfold::infra::config {
namespace {

using glimmerfold::testing::ScopedEnv;

// The base plan's groups and filters, with HOME at /home/demo, pinned in a fixture: the layout
// of the plans that users' settings files keep. With GLIMMERFOLD_WRITE_FIXTURES set (`make
// settings-fixtures`) the fixture is written from the tables instead.
constexpr char kBasePlanFixture[] = "/settings/base_plan_groups.json";
constexpr char kRegenerate[] =
    "the base plan differs from tests/fixtures/settings/base_plan_groups.json; when an encoder "
    "parameter or format was added on purpose, run `make settings-fixtures` and commit the "
    "fixture";

// Parses without exceptions. A missing or broken fixture gives an empty list, and a group that
// does not decode is left out; either way the count differs and expect_groups reports it with the
// hint on how to regenerate the file.
std::vector<PlanGroup> expected_base_groups() {
  std::ifstream in(std::string(GLIMMERFOLD_FIXTURES_DIR) + kBasePlanFixture, std::ios::binary);
  const auto groups = nlohmann::json::parse(in, nullptr, false);
  std::vector<PlanGroup> expected;
  if (!groups.is_array()) return expected;
  for (const auto& group : groups) {
    auto read = infra::json::decode_record_from_value<PlanGroup>(group);
    if (read) expected.push_back(std::move(*read));
  }
  return expected;
}

// Compared as text, so the order of members and the absence of blanks matter. The third size has
// no height, and the member is left out, not written as null.
constexpr char kDefaultSizes[] =
    R"([{"width":400,"height":300,"strategy":0},{"width":1200,"height":630,"strategy":0},)"
    R"({"width":1920,"strategy":1}])";

// The base plan contains the output folder below HOME, so a fixed home is needed for it to match
// the fixture.
class BuiltinPlans : public ::testing::Test {
 protected:
  void SetUp() override { env_.set("HOME", "/home/demo"); }
  ScopedEnv env_;
};

// Compares a plan's groups with the expected ones filter by filter, so a failure names the
// filter that differs.
void expect_groups(const Plan& plan, const std::vector<PlanGroup>& expected) {
  // The counts are checked before anything is indexed. A failed ASSERT leaves only this function,
  // not the test that called it, so a caller with several plans goes on to the next.
  ASSERT_EQ(plan.groups.size(), expected.size()) << plan.id << ": " << kRegenerate;
  for (std::size_t g = 0; g < expected.size(); ++g) {
    const auto& group = plan.groups[g];
    EXPECT_EQ(group.name, expected[g].name) << plan.id;
    // Groups must be enabled whatever the fixture says; its own enable values are not compared.
    EXPECT_TRUE(group.enable) << plan.id << " " << group.name;
    ASSERT_EQ(group.filters.size(), expected[g].filters.size())
        << plan.id << " " << group.name << ": " << kRegenerate;
    for (std::size_t f = 0; f < group.filters.size(); ++f) {
      EXPECT_EQ(group.filters[f], expected[g].filters[f])
          << plan.id << " " << group.name << " filter " << f << " is " << group.filters[f].name
          << "/" << group.filters[f].args_type << "/" << group.filters[f].args << ": "
          << kRegenerate;
    }
  }
}

// Changes the filters of that name in all groups of that name, while set_group_filter stops at the
// first match. Names that match nothing leave the expectation as it was, without an error.
void set_expected(std::vector<PlanGroup>& groups, const std::string& group,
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
  // The plan's own fields are checked in either case; only the comparison of the groups is skipped
  // when the fixture is rewritten.
  if (std::getenv("GLIMMERFOLD_WRITE_FIXTURES")) {
    std::ofstream(std::string(GLIMMERFOLD_FIXTURES_DIR) + kBasePlanFixture, std::ios::binary)
        << infra::json::write_json_pretty(base.groups) << "\n";
    GTEST_SKIP() << "wrote " << kBasePlanFixture;
  }
  expect_groups(base, expected_base_groups());
}

// Starting from the base groups for each plan means that a second, unplanned difference fails as
// well as a missing one.
TEST_F(BuiltinPlans, SixPlansEachChangeOneFilterOfTheBase) {
  struct Case {
    std::string id, name;
    bool enable;
    std::string group, filter, args;  // the one change; empty group for none
  };
  // Rows are matched with the plans by position, so the order of the built-in plans is pinned too.
  // Only the first, compress, is enabled.
  const Case cases[] = {
      {"compress", "plans.preset.compress", true, "", "", ""},
      {"webp", "plans.preset.webp", false, "convert-format", "target", "webp"},
      {"target-size", "plans.preset.targetSize", false, "target-size", "enabled", "1"},
      {"sizes", "plans.preset.sizes", false, "generate-size", "sizes", kDefaultSizes},
      {"upscale", "plans.preset.upscale", false, "upscale", "scale", "2"},
      {"cutout", "plans.preset.cutout", false, "cutout", "enable", "1"},
  };
  const auto plans = build_builtin_plans();
  // Stops here on a different count, since the loop uses the index of the plan for the rows as
  // well.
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

// Sets HOME again after SetUp and expects the new value, so the folder has to be worked out
// whenever a plan is built. The byte FF is not valid UTF-8 and is replaced by U+FFFD, written as
// EF BF BD, because plans are stored as JSON text.
TEST_F(BuiltinPlans, OutDirIsTheDefaultOutputFolderOfTheMoment) {
  env_.set("HOME", std::string("/home/d\xFFmo"));
  const Plan plan = build_base_plan();
  // Found by position, so moving the groups or filters of the base plan breaks this line.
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
  // Whole numbers lose the decimal point, and no exponent is used at either end: 1e-7 is written
  // as 0.0000001 and 1e20 with all its zeros.
  const Case cases[] = {
      {1.0, "1"},   {32.0, "32"},     {2.0, "2"},          {0.5, "0.5"},
      {0.1, "0.1"}, {-1.25, "-1.25"}, {1e-7, "0.0000001"}, {1e20, "100000000000000000000"},
      {0.0, "0"}};
  for (const auto& c : cases) EXPECT_EQ(plan_float_text(c.value), c.expected) << c.value;
}

// Runs the same rows through set_group_filter and set_group_filter_json, which have to agree. A
// name that is not found changes nothing and is no error.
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
  // Only the first outDir becomes "new"; the second, with the value "b", must stay, although it
  // has the same name and group.
  auto changed = groups;
  changed[0].filters[0].args = "new";
  // Group names are compared with their case, so "Save-As" does not match "save-as".
  const Case cases[] = {
      {"save-as", "outDir", changed},
      {"save-as", "prefix", groups},  // only the first save-as
                                      // group is searched
      {"Save-As", "outDir", groups},
      {"missing", "outDir", groups},
      {"empty", "outDir", groups},
  };
  for (const auto& c : cases) {
    // Both functions work on a new copy, so that no change carries over to the next call or row.
    auto plain = groups;
    set_group_filter(plain, c.group, c.filter, "new");
    EXPECT_EQ(plain, c.expected) << c.group << "/" << c.filter;
    Plan plan;
    plan.groups = groups;
    set_group_filter_json(plan, c.group, c.filter, "new");
    EXPECT_EQ(plan.groups, c.expected) << c.group << "/" << c.filter;
  }
}

// The id decides which built-in change is applied on top of the base groups. An output folder the
// user has set survives the reset; the rest of the old groups does not.
TEST_F(BuiltinPlans, ResetRebuildsTheGroupsOfThePlansId) {
  struct Case {
    std::string label;
    std::string id;
    std::vector<PlanGroup> groups;  // the plan's groups before the reset
    std::string expected_out_dir;
    std::string changed_group, changed_filter, changed_args;  // change against the base
  };
  const std::vector<PlanGroup> own_out_dir{{true, "save-as", {{"outDir", "string", "/out"}}}};
  // The first save-as group has no outDir, so "/second" must not be picked up and the default
  // folder is expected.
  const std::vector<PlanGroup> two_save_as{{true, "save-as", {{"prefix", "string", "x"}}},
                                           {true, "save-as", {{"outDir", "string", "/second"}}}};
  const std::vector<PlanGroup> empty_out_dir{{true, "save-as", {{"outDir", "string", ""}}}};
  const std::string home_out = "/home/demo/Glimmerfold";
  // The "sizes" row combines both rules: the folder "/out" is kept and the list of sizes is put
  // back. An empty outDir counts as not set, so that row expects /home/demo/Glimmerfold.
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
    // The flags, name and version differ from those of a built-in plan, so the checks below would
    // notice a reset that replaced more than the groups.
    Plan plan{false, false, c.id, "My plan", "9", c.groups};
    reset_builtin_plan(plan);
    EXPECT_EQ(plan.id, c.id);
    EXPECT_EQ(plan.name, "My plan");
    EXPECT_EQ(plan.version, "9");
    EXPECT_FALSE(plan.is_default);
    EXPECT_FALSE(plan.enable);
    auto expected = expected_base_groups();
    // The fixture holds the default folder, so the expected one is put in for each row, also where
    // it is the same.
    set_expected(expected, "save-as", "outDir", c.expected_out_dir);
    if (!c.changed_group.empty()) {
      set_expected(expected, c.changed_group, c.changed_filter, c.changed_args);
    }
    expect_groups(plan, expected);
  }
}

}  // namespace
}  // namespace glimmerfold::infra::config
