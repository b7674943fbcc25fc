/*
 * Each specialisation pairs a payload's JSON field names with pointers to its members, so the
 * conversion can be driven by the table instead of by code written for each struct.
 */
#pragma once
// The field tables of the shell's event payloads (platform/shell_events.hpp), which the
// interface's types are written from.

#include <string_view>
#include <tuple>

#include "infra/json/record_fields.hpp"
#include "platform/shell_events.hpp"

namespace glimmerfold::infra::json {

template <>
struct RecordInfo<platform::WindowResizedPayload> {
  using P = platform::WindowResizedPayload;
  static constexpr std::string_view kName = "WindowResizedPayload";
  // The string is the name used outside C++, and the pointer ties it to the struct: renaming the
  // member breaks the build here, while changing the string changes the outside name without a
  // compile error.
  static constexpr std::tuple kFields{field("label", &P::label), field("width", &P::width),
                                      field("height", &P::height)};
};

template <>
struct RecordInfo<platform::Position> {
  static constexpr std::string_view kName = "Position";
  static constexpr std::tuple kFields{field("x", &platform::Position::x),
                                      field("y", &platform::Position::y)};
};

template <>
struct RecordInfo<platform::DragMotionPayload> {
  static constexpr std::string_view kName = "DragMotionPayload";
  static constexpr std::tuple kFields{field("position", &platform::DragMotionPayload::position)};
};

template <>
struct RecordInfo<platform::DragLeavePayload> {
  static constexpr std::string_view kName = "DragLeavePayload";
  // A payload without fields still has its table; the empty tuple states that there are none.
  static constexpr std::tuple<> kFields{};
};

template <>
struct RecordInfo<platform::DragDropPayload> {
  using P = platform::DragDropPayload;
  static constexpr std::string_view kName = "DragDropPayload";
  static constexpr std::tuple kFields{field("paths", &P::paths), field("position", &P::position)};
};

}  // namespace glimmerfold::infra::json
