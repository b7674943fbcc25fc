#pragma once
// How a plan becomes the settings of a run: the one mapping from a plan's filters to the working
// fields, used by the file list's batch (the active plan) and by watched folders (their plan).
// A value the plan holds but that cannot be used (unreadable, of another kind, out of range)
// counts as absent: that parameter takes its default, the rest of the plan applies, and the log
// says which value was passed over. No plan value stops a run.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "infra/config/app_config.hpp"

namespace glimmerfold::infra::config {

// The first group named `group`, and in it the first filter named `filter` (later groups of the
// same name are not consulted). Text: `args` unless argsType is "int", "bool" or "json".
std::string plan_filter_text(const std::vector<PlanGroup>& groups, std::string_view group,
                             std::string_view filter, std::string_view fallback);
// Only argsType "int": a decimal integer, else a decimal number converted toward zero and
// clamped, else (NaN included) `fallback`.
std::int64_t plan_filter_int(const std::vector<PlanGroup>& groups, std::string_view group,
                             std::string_view filter, std::int64_t fallback);
// Only argsType "bool": true exactly for "1".
bool plan_filter_bool(const std::vector<PlanGroup>& groups, std::string_view group,
                      std::string_view filter, bool fallback);

// One JSON array of size records, optionally followed by white space.
std::expected<std::vector<SizeSpec>, std::string> parse_size_list_json(std::string_view text);

// A copy of `snapshot` with every field the plan sets replaced by the plan's value.
AppConfig apply_plan(const AppConfig& snapshot, const Plan& plan);

// The plan a run of the file list applies, by the rule the plans dialog shows: the first enabled
// plan, else the first plan; none when there are no plans.
const Plan* active_plan(const std::vector<Plan>& plans);

// The settings a run of the file list uses: the active plan applied over `settings`, or the
// settings as they stand when there is no plan.
AppConfig apply_active_plan(const AppConfig& settings);

}  // namespace glimmerfold::infra::config
