#pragma once
// The plan groups and their filters, but for the formats' encoder parameters (which the format
// table gives), in the base plan's order. Each filter's argsType and default text follow the
// settings member it sets, whose default is its field table's (fields.hpp): the base plan, the
// run's reading of a plan and the interface's copy take that one default. A new filter is one
// row here and its reading in plan_settings.cpp.

#include <span>
#include <string>
#include <string_view>

namespace glimmerfold::infra::config {

struct PlanFilterSpec {
  std::string_view group;
  std::string_view name;
  std::string_view args_type;
  // The default as the filter's text: the member's default, or a fixed text for a filter that
  // sets no member.
  std::string (*member_default)() = nullptr;
  std::string_view fixed_text{};

  std::string default_text() const {
    return member_default ? member_default() : std::string(fixed_text);
  }
};

// Every row, groups in order; the encoder filters follow the rows of "convert-format".
std::span<const PlanFilterSpec> plan_filter_table();

}  // namespace glimmerfold::infra::config
