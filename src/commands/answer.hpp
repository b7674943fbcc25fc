#pragma once
// What a command's body answers, the shared ways of making that answer from a family's outcome,
// and the refusal texts that every command can give: each formatted here and nowhere else.

#include <fmt/format.h>

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace glimmerfold::commands {

// A body's result: a value (null for none) written as compact JSON, or the error text.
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

// An outcome as the answer: its value through `to_json`, its error text unchanged.
template <class T, class ToJson>
Answer answer_with(std::expected<T, std::string> outcome, ToJson to_json) {
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return to_json(*outcome);
}

// An outcome without a value: null, or its error text.
inline Answer answer_null(std::expected<void, std::string> outcome) {
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return nlohmann::ordered_json(nullptr);
}

inline nlohmann::ordered_json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

inline nlohmann::ordered_json as_text(const std::string& text) {
  return nlohmann::ordered_json(text);
}

// A record through its own `to_json` (found by argument-dependent lookup).
inline constexpr auto kRecordJson = [](const auto& record) { return to_json(record); };

}  // namespace glimmerfold::commands
