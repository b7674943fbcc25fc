#pragma once
// The six built-in plans, derived from one base plan that carries every plan parameter's
// default as text, and the rebuilding of one plan's groups from its id.

#include <string>
#include <string_view>
#include <vector>

#include "infra/config/plan.hpp"

namespace glimmerfold::infra::config {

// One (key, argsType, value text) entry of a format's encoder parameters.
struct OptionEntry {
  std::string key;
  std::string args_type;
  std::string value;
};

Plan build_base_plan();
// compress, webp, target-size, sizes, upscale, cutout; only the first enabled.
std::vector<Plan> build_builtin_plans();

// The base plan with `id` and `name` replaced, isDefault true, enable set to `enable`, and
// (all but compress) one filter changed.
Plan build_compress_plan(std::string_view id, std::string_view name, bool enable);
Plan build_webp_plan(std::string_view id, std::string_view name, bool enable);
Plan build_target_size_plan(std::string_view id, std::string_view name, bool enable);
Plan build_sizes_plan(std::string_view id, std::string_view name, bool enable);
Plan build_upscale_plan(std::string_view id, std::string_view name, bool enable);
Plan build_cutout_plan(std::string_view id, std::string_view name, bool enable);

// Sets `args` of the first filter named `filter` in the first group named `group`; nothing
// changes when either is missing.
void set_group_filter(std::vector<PlanGroup>& groups, std::string_view group,
                      std::string_view filter, std::string_view value);
void set_group_filter_json(Plan& plan, std::string_view group, std::string_view filter,
                           std::string value);

PlanFilter new_plan_filter(std::string_view name, std::string_view args_type,
                           std::string_view args);
PlanFilter new_plan_filter_owned(std::string_view name, std::string_view args_type,
                                 std::string&& args);
// One filter per entry, in entry order, named prefix + "." + key.
std::vector<PlanFilter> build_option_filters(std::string_view prefix,
                                             const std::vector<OptionEntry>& entries);

// Every field of an output format's default record (by its name or alias, "jpg") as an entry,
// in the record's order, with the value text a plan filter holds; empty for any other name.
std::vector<OptionEntry> default_option_entries(std::string_view format);

// The compact JSON list of the sizes plan's three sizes.
std::string build_default_sizes_json();

// Replaces the plan's groups with those of the built-in plan of its id ("compress" when empty,
// the base plan for an unknown id), keeping its own fields and a non-empty save-as outDir.
void reset_builtin_plan(Plan& plan);

// Text of a float plan argument: shortest plain decimal that reads back the same, never an
// exponent, no fraction for a whole number (1.0 gives "1", 0.5 gives "0.5").
std::string plan_float_text(double value);

}  // namespace glimmerfold::infra::config
