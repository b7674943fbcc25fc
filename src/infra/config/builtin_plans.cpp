/*
 * Builds the built-in plans as groups of named text filters and rebuilds a plan's groups from
 * them. The base plan takes its groups from the plan filter table, adds each output format's
 * encoder defaults to the convert-format group and then fills in the output folder. Every preset
 * starts from a newly built base with its own id, name and enabled flag, and all but the compress
 * one then change a single filter. Those changes go through one lookup by group and filter name
 * that does nothing when there is no match, so a renamed table row would silently drop a preset's
 * change.
 */
#include "infra/config/builtin_plans.hpp"

#include <charconv>
#include <utility>

#include "infra/config/fields.hpp"
#include "infra/config/format_table.hpp"
#include "infra/config/plan_filters.hpp"
#include "infra/json/record_writer.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::config {
namespace {

constexpr std::string_view kBaseVersion = "1.0.7";

// Text of a default value in a plan argument, and the argsType it is filed under (float
// encoder fields are filed as "int").
std::string plan_text(bool value) {
  // The same text form the presets use when they switch a filter on with "1".
  return value ? "1" : "0";
}
std::string plan_text(std::int32_t value) {
  return i32_to_string(value);
}
std::string plan_text(double value) {
  return plan_float_text(value);
}
std::string plan_text(const std::string& value) {
  return value;
}

constexpr std::string_view args_type_of(json::FieldKind kind) {
  switch (kind) {
    case json::FieldKind::kFlag:
      return "bool";
    case json::FieldKind::kText:
      return "string";
    default:
      return "int";
  }
}

// Every field of a format's default record as an entry, in the record's order.
template <json::JsonRecord R>
std::vector<OptionEntry> record_entries() {
  // The defaults are whatever the record holds when value-initialised, so changing a member's
  // initial value changes the plans too.
  const R defaults{};
  std::vector<OptionEntry> entries;
  entries.reserve(json::field_count<R>);
  json::for_each_field<R>([&](const auto& f) {
    // The member's type picks the plan_text overload, while args_type comes from the field's
    // declared kind.
    entries.push_back(
        {std::string(f.key), std::string(args_type_of(f.kind)), plan_text(f.of(defaults))});
  });
  return entries;
}

// The filters of one format: the parameters of its row that have a place in the base plan, with
// their defaults, in the plan's order (which is not always the record's, and leaves some out).
template <json::JsonRecord R>
std::vector<PlanFilter> format_filters(const FormatRow<R>& row) {
  // One entry per field in record order, so the index that match_key returns also addresses this
  // list. The lookup is dereferenced unchecked: each plan parameter's key must be a field of the
  // record.
  const auto all = record_entries<R>();
  std::vector<OptionEntry> entries;
  for_each_plan_param(row,
                      [&](const auto& p) { entries.push_back(all[*json::match_key<R>(p.key)]); });
  return build_option_filters(row.plan_prefix, entries);
}

// The groups of the plan filter table with their defaults, the encoder filters after the rows
// of "convert-format".
std::vector<PlanGroup> default_groups() {
  std::vector<PlanGroup> groups;
  for (const auto& spec : plan_filter_table()) {
    // A new group starts whenever the name differs from the previous row's, so rows of one group
    // must be adjacent. Rows in the order A, A, B, A would give three groups, and later lookups
    // would see only the first A.
    if (groups.empty() || groups.back().name != spec.group)
      groups.push_back(PlanGroup{true, std::string(spec.group), {}});
    groups.back().filters.push_back(
        new_plan_filter_owned(spec.name, spec.args_type, spec.default_text()));
  }
  // Runs after the table is finished, so the encoder filters land behind the table's own
  // convert-format rows.
  for (auto& g : groups) {
    if (g.name != "convert-format") continue;
    for_each_output_format([&](const auto& row) {
      for (auto& f : format_filters(row)) g.filters.push_back(std::move(f));
    });
  }
  return groups;
}

Plan derived_plan(std::string_view id, std::string_view name, bool enable) {
  // The base is built anew for each call, so a preset owns its groups and can be changed without
  // touching another.
  Plan plan = build_base_plan();
  plan.id = id;
  plan.name = name;
  plan.is_default = true;
  plan.enable = enable;
  return plan;
}

}  // namespace

std::vector<OptionEntry> default_option_entries(std::string_view format) {
  std::vector<OptionEntry> entries;
  // The record type is known only inside the callback, so the result leaves through the captured
  // list, which stays empty if the callback is not run.
  with_output_format(format, [&](const auto& row) {
    entries = record_entries<typename std::remove_cvref_t<decltype(row)>::Record>();
  });
  return entries;
}

std::string plan_float_text(double value) {
  char buf[512];  // the longest fixed form of a double is about 330 characters
  // With no precision given, to_chars writes the shortest digits that read back the same. It adds
  // no terminating zero, hence the string built from the two pointers.
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

PlanFilter new_plan_filter(std::string_view name, std::string_view args_type,
                           std::string_view args) {
  return PlanFilter{std::string(name), std::string(args_type), std::string(args)};
}

PlanFilter new_plan_filter_owned(std::string_view name, std::string_view args_type,
                                 std::string&& args) {
  return PlanFilter{std::string(name), std::string(args_type), std::move(args)};
}

std::vector<PlanFilter> build_option_filters(std::string_view prefix,
                                             const std::vector<OptionEntry>& entries) {
  std::vector<PlanFilter> filters;
  filters.reserve(entries.size());
  for (const auto& entry : entries) {
    std::string name;
    name.reserve(prefix.size() + 1 + entry.key.size());
    name.append(prefix).append(".").append(entry.key);
    filters.push_back(PlanFilter{std::move(name), entry.args_type, entry.value});
  }
  return filters;
}

std::string build_default_sizes_json() {
  // The list ends up as the text of a single filter argument, so it is kept as JSON inside a
  // string.
  const std::vector<SizeSpec> sizes{
      SizeSpec{400, 300, 0},
      SizeSpec{1200, 630, 0},
      SizeSpec{1920, std::nullopt, 1},
  };
  std::string text;
  json::write_json(sizes, text);
  return text;
}

Plan build_base_plan() {
  Plan plan;
  plan.is_default = true;
  plan.enable = true;
  plan.id = "compress";
  plan.name = "plans.preset.compress";
  plan.version = kBaseVersion;
  // The groups must be in place before the folder is set below; on an empty plan the lookup would
  // find nothing and leave the folder out.
  plan.groups = default_groups();
  // A built-in plan names the default output folder itself rather than leaving it empty.
  set_group_filter_json(plan, "save-as", "outDir",
                        platform::utf8_lossy(default_output_dir().native()));
  return plan;
}

Plan build_compress_plan(std::string_view id, std::string_view name, bool enable) {
  return derived_plan(id, name, enable);
}

Plan build_webp_plan(std::string_view id, std::string_view name, bool enable) {
  Plan plan = derived_plan(id, name, enable);
  set_group_filter(plan.groups, "convert-format", "target", "webp");
  return plan;
}

Plan build_target_size_plan(std::string_view id, std::string_view name, bool enable) {
  Plan plan = derived_plan(id, name, enable);
  set_group_filter(plan.groups, "target-size", "enabled", "1");
  return plan;
}

Plan build_sizes_plan(std::string_view id, std::string_view name, bool enable) {
  Plan plan = derived_plan(id, name, enable);
  set_group_filter_json(plan, "generate-size", "sizes", build_default_sizes_json());
  return plan;
}

Plan build_upscale_plan(std::string_view id, std::string_view name, bool enable) {
  Plan plan = derived_plan(id, name, enable);
  set_group_filter(plan.groups, "upscale", "scale", "2");
  return plan;
}

Plan build_cutout_plan(std::string_view id, std::string_view name, bool enable) {
  Plan plan = derived_plan(id, name, enable);
  set_group_filter(plan.groups, "cutout", "enable", "1");
  return plan;
}

std::vector<Plan> build_builtin_plans() {
  std::vector<Plan> plans;
  plans.reserve(6);
  // These ids are what reset_builtin_plan compares with, so changing one sends stored plans with
  // the old id to the base plan's groups.
  plans.push_back(build_compress_plan("compress", "plans.preset.compress", true));
  plans.push_back(build_webp_plan("webp", "plans.preset.webp", false));
  plans.push_back(build_target_size_plan("target-size", "plans.preset.targetSize", false));
  plans.push_back(build_sizes_plan("sizes", "plans.preset.sizes", false));
  plans.push_back(build_upscale_plan("upscale", "plans.preset.upscale", false));
  plans.push_back(build_cutout_plan("cutout", "plans.preset.cutout", false));
  return plans;
}

namespace {

// The first filter named `filter` in the first group named `group`, or null.
PlanFilter* find_group_filter(std::vector<PlanGroup>& groups, std::string_view group,
                              std::string_view filter) {
  // The pointer returned leads into these vectors and is good only until they are replaced or
  // resized.
  for (auto& g : groups) {
    if (g.name != group) continue;
    for (auto& f : g.filters) {
      if (f.name == filter) return &f;
    }
    return nullptr;  // only the first group of that name counts
  }
  return nullptr;
}

}  // namespace

void set_group_filter(std::vector<PlanGroup>& groups, std::string_view group,
                      std::string_view filter, std::string_view value) {
  // Only the argument text changes; the filter keeps its args_type, so the value must already be
  // in that type's text form.
  if (PlanFilter* f = find_group_filter(groups, group, filter)) f->args = value;
}

void set_group_filter_json(Plan& plan, std::string_view group, std::string_view filter,
                           std::string value) {
  if (PlanFilter* f = find_group_filter(plan.groups, group, filter)) f->args = std::move(value);
}

void reset_builtin_plan(Plan& plan) {
  const std::string target_id = plan.id.empty() ? std::string("compress") : plan.id;
  std::string out_dir;
  // Copied out now because the filter belongs to the groups that are replaced below.
  if (PlanFilter* f = find_group_filter(plan.groups, "save-as", "outDir")) out_dir = f->args;

  std::vector<PlanGroup> groups;
  bool found = false;
  // All the plans are built just for this search, so the match's groups can be moved out rather
  // than copied.
  for (auto& builtin : build_builtin_plans()) {
    if (builtin.id == target_id) {
      groups = std::move(builtin.groups);
      found = true;
      break;
    }
  }
  if (!found) groups = build_base_plan().groups;
  plan.groups = std::move(groups);
  // A stored folder such as "/pics" survives the reset; an empty one gives way to the default
  // output folder that the new groups already carry.
  if (!out_dir.empty()) set_group_filter_json(plan, "save-as", "outDir", std::move(out_dir));
}

}  // namespace glimmerfold::infra::config
