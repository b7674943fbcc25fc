#pragma once
// Processing plans, output sizes and watched folders. Their keys, kinds and missing-key values
// are declared once in fields.hpp; these are plain values copied whole with their container.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The kinds of a plan parameter's text; the interface refuses a record with any other.
inline constexpr std::array<std::string_view, 4> kArgsTypes{"int", "string", "bool", "json"};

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

}  // namespace glimmerfold::infra::config
