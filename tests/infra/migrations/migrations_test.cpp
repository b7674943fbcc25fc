/*
 * Checks how an old settings record is brought up to date: the import of a legacy conf.json, the
 * version steps around it and the completion of the built-in plans. The fixture's tests write
 * conf.json where a case needs one, migrate a record in memory and compare it, mostly together
 * with the log lines of one target. The import is tested alone first and then through
 * run_config_migrations, which imports below version 2 and ensures the plans below version 3. The
 * remaining tests need no files and call the name check and the plan completion directly.
 */
#include "infra/migrations/migrations.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "infra/config/builtin_plans.hpp"
#include "support/data_folder.hpp"
#include "support/log_capture.hpp"

namespace glimmerfold::infra::migrations {
namespace {

using config::AppConfig;
using config::Plan;
using config::WatchFolder;
using glimmerfold::testing::DataFolder;
using glimmerfold::testing::LogCapture;
using glimmerfold::testing::write_bytes;
using spdlog::level::info;
using spdlog::level::warn;
using Lines = std::vector<std::string>;

// Messages are picked by this target, so lines logged by other modules do not disturb the exact
// comparisons.
constexpr std::string_view kTarget = "glimmerfold_lib::infra::migrations";

// A record with values that every import can be seen to change or leave.
AppConfig base_record() {
  AppConfig c = config::build_default_config();
  c.libvips_cmd_path = "/old/vips";
  c.default_out_dir = "/old/out";
  c.target = "png";
  c.prefix = "pre-";
  c.suffix = "-suf";
  c.sizes = {config::SizeSpec{100, 100, 1}};
  return c;
}

std::vector<std::string> ids(const std::vector<Plan>& plans) {
  std::vector<std::string> out;
  for (const auto& p : plans) out.push_back(p.id);
  return out;
}

// The order counts: missing plans are appended in this order, and the tests compare the ids as a
// sequence.
const std::vector<std::string> kBuiltinIds = {"compress", "webp",    "target-size",
                                              "sizes",    "upscale", "cutout"};

class Migrations : public ::testing::Test {
 protected:
  // Writes the bytes as given, so a case can supply text that is not JSON or not even UTF-8.
  void legacy(std::string_view text) { write_bytes(folder.legacy() / "conf.json", text); }
  DataFolder folder;
  LogCapture capture;
};

TEST_F(Migrations, LegacyImportTakesEachKeyByItsRule) {
  struct Case {
    std::string name;
    std::optional<std::string> file;  // conf.json's bytes; none: no file
    // True means that the file was read as JSON, not that anything was taken from it: an array or
    // a bare number gives true and changes nothing.
    bool result;
    std::function<void(AppConfig&)> expect;  // applied to base_record(): the record after
    Lines warnings;
  };
  const auto unchanged = [](AppConfig&) {};
  // The bytes that are not UTF-8 come with their length, because they hold zeros and a C string
  // would end at the first one. That case fails without a warning, unlike broken JSON. Among the
  // texts, only prefix and suffix may be emptied; an empty path, folder or target leaves the old
  // value. Keys are matched with their case, so "Suffix" is passed over.
  const std::vector<Case> cases = {
      {"no file", std::nullopt, false, unchanged, {}},
      {"not UTF-8", std::string("\xff\xfe{\0}\0", 6), false, unchanged, {}},
      {"an array", "[1, 2]", true, unchanged, {}},
      {"a number", " 42 \n", true, unchanged, {}},
      {"empty object", "{}", true, unchanged, {}},
      {"texts",
       R"({"libvipscmdpath":"/new/vips","outDir":"/new/out","target":"webp","prefix":"p","suffix":"s"})",
       true,
       [](AppConfig& c) {
         c.libvips_cmd_path = "/new/vips";
         c.default_out_dir = "/new/out";
         c.target = "webp";
         c.prefix = "p";
         c.suffix = "s";
       },
       {}},
      {"empty texts only where any text is taken",
       R"({"libvipscmdpath":"","outDir":"","target":"","prefix":"","suffix":""})",
       true,
       [](AppConfig& c) { c.prefix = c.suffix = ""; },
       {}},
      {"wrong kinds are passed over",
       R"({"libvipscmdpath":1,"outDir":null,"overwritetarget":"true","target":[],"prefix":0,"Suffix":"x"})",
       true,
       unchanged,
       {}},
      {"flag",
       R"({"overwritetarget":true})",
       true,
       [](AppConfig& c) { c.overwrite_target = true; },
       {}},
      {"empty sizes empty the list",
       R"({"sizes":[]})",
       true,
       [](AppConfig& c) { c.sizes = {}; },
       {}},
      {"sizes",
       R"({"sizes":[{"width":640},[null,480,2]]})",
       true,
       [](AppConfig& c) {
         // A size may be an object or an array by position. {"width":640} leaves the height unset
         // and the third field 0, while [null,480,2] has no width, height 480 and 2 as its third
         // field.
         c.sizes = {config::SizeSpec{640, std::nullopt, 0}, config::SizeSpec{std::nullopt, 480, 2}};
       },
       {}},
      {"sizes that do not decode are passed over silently",
       R"({"sizes":[{"width":-1}]})",
       true,
       unchanged,
       {}},
      {"empty plans are passed over", R"({"plans":[]})", true, unchanged, {}},
      {"plans",
       R"({"plans":[{"id":"","name":"Default","isDefault":true,"enable":true}]})",
       true,
       [](AppConfig& c) {
         // Keys missing from the JSON keep the values of a new Plan; the empty id is such a value
         // already.
         Plan p;
         p.name = "Default";
         p.is_default = true;
         p.enable = true;
         c.plans = {p};
       },
       {}},
      {"a bad encoder record is logged and the next one still taken",
       R"({"jpgOption":null,"pngOption":{"q":50},"webpOption":{"q":"high"}})",
       true,
       [](AppConfig& c) {
         // Only the PNG record changes. The two that fail leave the record's own options as they
         // were, and each logs a warning, whereas sizes that fail to decode log nothing.
         config::PngOption png;
         png.q = 50;
         c.png_option = png;
       },
       {"legacy jpgOption parse failed: invalid type: null, expected struct JpgOption",
        "legacy webpOption parse failed: invalid type: string \"high\", expected i32"}},
      {"encoder records by position",
       R"({"tiffOption":[], "jxlOption":{"effort":3}})",
       true,
       [](AppConfig& c) {
         // An empty array is a valid record with every field at its default.
         c.tiff_option = config::TiffOption{};
         // Only effort differs from the default record, which must have a JXL option for this to
         // be written through.
         c.jxl_option->effort = 3;
       },
       {}},
  };
  for (const auto& c : cases) {
    // A capture per case, so that the exact comparison does not see warnings from earlier cases.
    LogCapture lines;
    // Clears the file of the case before, without which a case with no file would read that one.
    std::filesystem::remove_all(folder.legacy());
    if (c.file) legacy(*c.file);
    AppConfig got = base_record();
    AppConfig expected = base_record();
    // The expectation is applied to a second base record and whole records are compared, so a
    // field changed by mistake fails the case too.
    c.expect(expected);
    EXPECT_EQ(migrate_legacy_config(got), c.result) << c.name;
    EXPECT_EQ(got, expected) << c.name;
    EXPECT_EQ(lines.messages(kTarget, warn), c.warnings) << c.name;
  }
}

TEST_F(Migrations, LegacyTextThatIsNotJsonChangesNothing) {
  // A number past the range of a double is as unreadable as broken syntax.
  for (std::string text :
       {"{\"prefix\": \"p\",}", "{} {}", "", "{\"a\":1", "{\"jpgOption\":{\"q\":1e400}}"}) {
    LogCapture lines;
    legacy(text);
    AppConfig got = base_record();
    EXPECT_FALSE(migrate_legacy_config(got)) << text;
    EXPECT_EQ(got, base_record()) << text;
    auto warnings = lines.messages(kTarget, warn);
    // Stops the test here if there is no warning, since the next check reads the first element.
    ASSERT_EQ(warnings.size(), 1u) << text;
    EXPECT_TRUE(warnings[0].starts_with("legacy conf.json exists but is not valid JSON: "))
        << warnings[0];
    // An old settings record is raised all the same.
    AppConfig old = base_record();
    // Version 1 is low enough for the import to be tried. Its failure must not hold back the
    // version, or the record would stay old for as long as the bad file exists.
    old.version = 1;
    EXPECT_TRUE(run_config_migrations(old)) << text;
    EXPECT_EQ(old.version, kCurrentConfigVersion);
  }
}

TEST_F(Migrations, DeeplyNestedLegacyValuesDoNotExhaustTheStack) {
  // The brackets balance, so the text is valid JSON 200000 levels deep. Code that recursed once
  // per level, in parsing, decoding or freeing, could run out of stack.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  legacy(R"({"sizes":)" + deep + R"(,"plans":)" + deep + R"(,"jpgOption":)" + deep +
         R"(,"prefix":"p"})");
  AppConfig got = base_record();
  EXPECT_TRUE(migrate_legacy_config(got));
  // The prefix stands after the deep values, so taking it shows that they were passed over and the
  // rest of the file was still used.
  EXPECT_EQ(got.prefix, "p");
}

TEST_F(Migrations, RaisesOlderVersionsOnly) {
  // The file is there for every version, so a case without an import owes that to its version
  // alone.
  legacy(R"({"prefix":"legacy-"})");
  struct Case {
    std::int32_t version;
    bool result;
    bool imported;
    Lines infos;
  };
  // Version 2 takes only the plan step; 1 and -1 take the import and then the plan step. Version 3
  // is current, and 7, though newer, is not lowered to it.
  const std::vector<Case> cases = {
      {3, false, false, {}},
      {7, false, false, {}},
      {2,
       true,
       false,
       {"migrating app config from version 2 to 3", "v3 migration: ensured builtin preset plans"}},
      {1,
       true,
       true,
       {"migrating app config from version 1 to 3",
        "v2 migration: imported legacy Glimmerfold 1.x conf.json",
        "v3 migration: ensured builtin preset plans"}},
      {-1,
       true,
       true,
       {"migrating app config from version -1 to 3",
        "v2 migration: imported legacy Glimmerfold 1.x conf.json",
        "v3 migration: ensured builtin preset plans"}},
  };
  for (const auto& c : cases) {
    LogCapture lines;
    AppConfig got = base_record();
    got.version = c.version;
    // Without plans the last step has something to add and so logs its line; with all of them
    // present it would be silent.
    got.plans.clear();
    const AppConfig before = got;
    EXPECT_EQ(run_config_migrations(got), c.result) << c.version;
    if (!c.result) {
      // Compares the whole record, so a current or newer one must come back with its empty plan
      // list too.
      EXPECT_EQ(got, before) << c.version;
    } else {
      EXPECT_EQ(got.version, 3);
      EXPECT_EQ(ids(got.plans), kBuiltinIds);
    }
    EXPECT_EQ(got.prefix, c.imported ? "legacy-" : "pre-") << c.version;
    EXPECT_EQ(lines.messages(kTarget, info), c.infos) << c.version;
  }
}

TEST_F(Migrations, WithoutLegacyFileAnOldRecordIsRaisedSilentlyAboutTheImport) {
  AppConfig got = config::build_default_config();
  // Version 0 is due for both steps, but there is no conf.json to import and no plan to add. The
  // result is still true, because the version itself was raised.
  got.version = 0;
  EXPECT_TRUE(run_config_migrations(got));
  EXPECT_EQ(got.version, 3);
  // The fresh record already holds every built-in plan with one of them active.
  EXPECT_EQ(capture.messages(kTarget, info), Lines{"migrating app config from version 0 to 3"});
}

TEST(LegacyDefaultPlanName, MatchesEveryLanguageExactly) {
  for (std::string_view name :
       {"Default", "Default Preferences", "默认配置", "默認配置", "預設配置", "기본 설정",
        "Standardkonfiguration", "Preferences par d\u00e9faut", "デフォルトの設定",
        "Настройки по умолчанию"})
    EXPECT_TRUE(is_legacy_default_plan_name(name)) << name;
  // Names are not trimmed, case-folded or normalised: "é" as one code point matches above, while
  // "e" with a combining accent does not, though both look alike.
  for (std::string_view name : {"default", "Default ", " Default", "", "plans.preset.compress",
                                "Preferences par de\u0301faut"})
    EXPECT_FALSE(is_legacy_default_plan_name(name)) << name;
}

Plan user_plan(std::string id, std::string name, bool is_default, bool enable) {
  Plan p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.is_default = is_default;
  p.enable = enable;
  p.version = "1";
  return p;
}

// A plan counts as the old default only if its id is empty, it is marked as default and its name
// is one of the known ones. It then turns into the compress plan in place, so five plans are
// appended to it instead of six.
TEST(EnsureBuiltinPlans, RenamesTheOldDefaultAndAddsWhatIsMissing) {
  struct Case {
    std::string name;
    std::vector<Plan> plans;
    std::vector<WatchFolder> folders;
    bool changed;
    std::vector<std::string> ids;    // ids after
    // Checked by position from the front, so names of appended plans are not covered.
    std::vector<std::string> names;  // names of the plans that were there before, after
    std::vector<bool> enabled;       // enable of every plan after
    std::vector<std::string> folder_plans;
  };
  auto builtins = config::build_builtin_plans();
  auto edited = builtins;
  edited[1].name = "my webp";
  edited[1].groups.clear();
  // Exactly one plan, "sizes", is left active. With none active the compress plan would be
  // switched on, and the cases that expect no change to the plans would fail.
  for (auto& p : edited) p.enable = false;
  edited[3].enable = true;
  std::vector<std::string> edited_names;
  for (const auto& p : edited) edited_names.push_back(p.name);

  // In the second case each of the four plans misses one condition, so all stay and the six
  // built-ins follow, ten in all. In the last case the plans are complete and the folder's plan
  // name alone makes the result true; "Mine" is not an old default name and stays.
  const std::vector<Case> cases = {
      {"old default plan becomes compress",
       {user_plan("", "Standardkonfiguration", true, true)},
       {},
       true,
       kBuiltinIds,
       {"plans.preset.compress"},
       {true, false, false, false, false, false},
       {}},
      {"not default, with an id, other case, trailing space: kept",
       {user_plan("", "Standardkonfiguration", false, true),
        user_plan("mine", "Default", true, false), user_plan("", "default", true, false),
        user_plan("", "Default ", true, false)},
       {},
       true,
       {"", "mine", "", "", "compress", "webp", "target-size", "sizes", "upscale", "cutout"},
       {"Standardkonfiguration", "Default", "default", "Default "},
       // The user's active plan stays active; the appended compress plan comes enabled.
       {true, false, false, false, true, false, false, false, false, false},
       {}},
      {"the six built-ins, one edited, one active: nothing changes",
       edited,
       {},
       false,
       kBuiltinIds,
       edited_names,
       {false, false, false, true, false, false},
       {}},
      {"no plans: all six appended in order",
       {},
       {},
       true,
       kBuiltinIds,
       {},
       {true, false, false, false, false, false},
       {}},
      {"none active: the compress plan is switched on",
       {user_plan("mine", "Mine", false, false)},
       {},
       true,
       {"mine", "compress", "webp", "target-size", "sizes", "upscale", "cutout"},
       {"Mine"},
       {false, true, false, false, false, false, false},
       {}},
      {"watch folders follow the old default's name without any plan of it",
       edited,
       {WatchFolder{true, "/in", "默认配置"}, WatchFolder{true, "/in2", "Mine"}},
       true,
       kBuiltinIds,
       edited_names,
       {false, false, false, true, false, false},
       {"plans.preset.compress", "Mine"}},
  };
  for (const auto& c : cases) {
    AppConfig config;
    config.plans = c.plans;
    config.watch_folders = c.folders;
    EXPECT_EQ(ensure_builtin_plans(config), c.changed) << c.name;
    EXPECT_EQ(ids(config.plans), c.ids) << c.name;
    for (size_t i = 0; i < c.names.size(); ++i)
      EXPECT_EQ(config.plans[i].name, c.names[i]) << c.name << " #" << i;
    std::vector<bool> enabled;
    for (const auto& p : config.plans) enabled.push_back(p.enable);
    EXPECT_EQ(enabled, c.enabled) << c.name;
    std::vector<std::string> folder_plans;
    for (const auto& f : config.watch_folders) folder_plans.push_back(f.plan_name);
    EXPECT_EQ(folder_plans, c.folder_plans) << c.name;
  }
  // A plan kept as it was keeps its groups and version too.
  AppConfig config;
  config.plans = edited;
  ensure_builtin_plans(config);
  // The table looks at ids, names and enable flags only. Here whole plans are compared, so the
  // emptied groups of the edited "webp" plan must not be filled in again.
  EXPECT_EQ(config.plans, edited);
}

}  // namespace
}  // namespace glimmerfold::infra::migrations
