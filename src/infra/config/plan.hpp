#pragma once
// Processing plans, output sizes and watched folders. Their keys, kinds and missing-key values
// are declared once in fields.hpp; these are plain values copied whole with their container.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/json/text.hpp"

namespace glimmerfold::infra::config {

// One extra output size. An absent side is left out of the written object.
struct SizeSpec {
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  // 0 crop to fill from the centre, 1 fit without cropping, 2 attention crop, 3 entropy crop;
  // the raster drivers take any other value as 1.
  std::uint8_t strategy = 0;

  bool operator==(const SizeSpec&) const = default;
};

// One watched folder, bound to a plan by the plan's `name`.
struct WatchFolder {
  bool enable = false;
  std::string dir;
  std::string plan_name;

  bool operator==(const WatchFolder&) const = default;
};

// One named plan parameter; `args` is text read as `args_type` says ("bool", "int", "string",
// "json"). Nothing here checks either.
struct PlanFilter {
  std::string name;
  std::string args_type;  // key "argsType"
  std::string args;

  bool operator==(const PlanFilter&) const = default;
};

struct PlanGroup {
  bool enable = false;
  std::string name;
  std::vector<PlanFilter> filters;

  bool operator==(const PlanGroup&) const = default;
};

struct Plan {
  bool is_default = false;  // key "isDefault": a built-in plan
  bool enable = false;      // the active plan
  std::string id;           // empty for plans the user made
  std::string name;         // display name or an interface message key
  std::string version;
  std::vector<PlanGroup> groups;

  bool operator==(const Plan&) const = default;
};

// Field position (0-based, declared order) that a key names, or nullopt for a key of no field.
// Keys match whole and case-sensitively.
std::optional<std::size_t> match_size_spec_key(std::string_view key);
std::optional<std::size_t> match_watch_folder_key(std::string_view key);
std::optional<std::size_t> match_plan_filter_key(std::string_view key);
std::optional<std::size_t> match_plan_group_key(std::string_view key);
std::optional<std::size_t> match_plan_key(std::string_view key);

// Compact writers (no white space) append one JSON object to `out`; pretty writers append the
// settings.json layout at the writer's depth. Writing into memory cannot fail.
void write_size_spec_json(const SizeSpec& value, std::string& out);
void write_size_spec_json_pretty(const SizeSpec& value, json::PrettyWriter& writer);
void write_watch_folder_json(const WatchFolder& value, std::string& out);
void write_watch_folder_json_pretty(const WatchFolder& value, json::PrettyWriter& writer);
void write_plan_filter_json(const PlanFilter& value, std::string& out);
void write_plan_filter_json_pretty(const PlanFilter& value, json::PrettyWriter& writer);
void write_plan_group_json(const PlanGroup& value, std::string& out);
void write_plan_group_json_pretty(const PlanGroup& value, json::PrettyWriter& writer);
void write_plan_json(const Plan& value, std::string& out);
void write_plan_json_pretty(const Plan& value, json::PrettyWriter& writer);

}  // namespace glimmerfold::infra::config
