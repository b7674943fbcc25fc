#pragma once
// The settings record's layout as the format table gives it, for the tests of the array forms:
// a new output format or encoder parameter changes these and no test's hand-written count.

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>

#include "infra/config/fields.hpp"
#include "infra/config/format_table.hpp"

namespace glimmerfold::testing {

// The settings hold one encoder record per output format.
inline std::size_t encoder_record_count() {
  std::size_t count = 0;
  infra::config::for_each_output_format([&](const auto&) { ++count; });
  return count;
}

// Each output format's settings key with its record in array form at the defaults, one element
// too many, and the record's field count.
struct OverlongRecord {
  std::string key;
  std::string array;
  std::size_t fields = 0;
};

inline void for_each_overlong_record(const std::function<void(const OverlongRecord&)>& f) {
  infra::config::for_each_output_format([&](const auto& row) {
    using R = typename std::remove_cvref_t<decltype(row)>::Record;
    const R defaults{};
    nlohmann::json values = nlohmann::json::array();
    infra::json::for_each_field<R>(
        [&](const auto& field) { values.push_back(field.of(defaults)); });
    values.push_back(0);
    f({std::string(infra::config::settings_key_of(row.name)), values.dump(),
       infra::json::field_count<R>});
  });
}

}  // namespace glimmerfold::testing
