#pragma once
// What a command's body answers, the shared ways of making that answer from a family's outcome,
// and the refusal texts that every command can give: each formatted here and nowhere else.

#include <fmt/format.h>

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "infra/json/record_value.hpp"

namespace glimmerfold::commands {

// A call's answer: a value (null for none) written as compact JSON, or the error text.
using Answer = std::expected<nlohmann::ordered_json, std::string>;

// The pool took no more work: the call is refused instead of run.
inline constexpr std::string_view kShuttingDown = "the application is shutting down";

// "command `{command}` is not available: {reason}"
inline std::string not_available_text(std::string_view command, std::string_view reason) {
  return fmt::format("command `{}` is not available: {}", command, reason);
}

// "command `{command}` is not available: this process lacks {what}"
inline std::string process_lacks_text(std::string_view command, std::string_view what) {
  return not_available_text(command, fmt::format("this process lacks {}", what));
}

// "command `{command}` is not available: this version lacks {what}"
inline std::string version_lacks_text(std::string_view command, std::string_view what) {
  return not_available_text(command, fmt::format("this version lacks {}", what));
}

// "command `{command}` failed inside: {panic}": a body or an operation left by an exception.
inline std::string failed_inside_text(std::string_view command, std::string_view panic) {
  return fmt::format("command `{}` failed inside: {}", command, panic);
}

// What a body gives back: its answer's value (a record with a field table, a list or an
// optional of one, a text; void for none, answered as null) or the error text. The command's row
// (app/dispatch.cpp) writes the value through its field table and hands its shape to the
// interface's contract.
template <class T>
using Answered = std::expected<T, std::string>;

// A body's value as the JSON it is answered with. Texts that are not UTF-8 are mended when the
// answer is written, as they always were.
template <class T>
nlohmann::ordered_json answer_json(const T& value) {
  return infra::json::to_json_value(value, infra::json::TextBytes::kKept);
}

}  // namespace glimmerfold::commands
