#pragma once
// How a watched folder's plan becomes the settings of its jobs: the plan's filters read by kind,
// the size list, and the per-format encoder records; also the MIME type of a watched file.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "infra/config/app_config.hpp"

namespace glimmerfold::infra::watcher {

// The first group named `group`, and in it the first filter named `filter` (later groups of the
// same name are not consulted). Text: `args` unless argsType is "int", "bool" or "json".
std::string plan_filter_text(const std::vector<config::PlanGroup>& groups, std::string_view group,
                             std::string_view filter, std::string_view fallback);
// Only argsType "int": a decimal integer, else a decimal number converted toward zero and
// clamped (NaN gives 0), else `fallback`.
std::int64_t plan_filter_int(const std::vector<config::PlanGroup>& groups, std::string_view group,
                             std::string_view filter, std::int64_t fallback);
// Only argsType "bool": true exactly for "1".
bool plan_filter_bool(const std::vector<config::PlanGroup>& groups, std::string_view group,
                      std::string_view filter, bool fallback);

// One JSON array of size records, optionally followed by white space.
std::expected<std::vector<config::SizeSpec>, std::string> parse_size_list_json(
    std::string_view text);

// "image/jpeg" for JPG and JPEG and so on (the extension upper-cased, compared exactly); any
// other extension gives "image/" and the extension in lower case.
std::string mime_for_extension(std::string_view extension);

// A copy of `snapshot` with every field the plan sets replaced by the plan's value.
config::AppConfig build_watch_job_options(const config::AppConfig& snapshot,
                                          const config::Plan& plan);

}  // namespace glimmerfold::infra::watcher
