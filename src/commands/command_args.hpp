#pragma once
// The arguments of a command, declared once as a record with a field table (the settings
// records' machinery): the key of each field is the key of the call's argument object, and the
// field's type says how its value is decoded. Every field is required. A command without
// arguments takes NoArgs.
//
// A record of its own for each command, next to its body:
//   struct ConvertAllArgs { std::vector<std::string> base_directories; };
//   template <> struct infra::json::RecordInfo<ConvertAllArgs> {
//     static constexpr std::string_view kName = "ConvertAllArgs";
//     static constexpr std::tuple kFields{field("baseDirectories",
//     &ConvertAllArgs::base_directories)};
//   };
//
// Header only: the fuzzers decode set_settings' arguments with exactly this code.

#include <fmt/format.h>

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "infra/config/fields.hpp"
#include "infra/json/value_record_decoder.hpp"
#include "platform/command_call.hpp"

namespace glimmerfold::commands {

// The arguments of a command that takes none: whatever the call carries is not looked at.
struct NoArgs {};

// How the value of an argument of type M is decoded: by the settings decoding rules, unless a
// family specialises this for a record of its own rules (see EnqueueFileInput).
template <class M>
struct ArgValue {
  static std::expected<void, std::string> decode(const nlohmann::json& value, M& out) {
    return infra::json::decode_json_value(value, out);
  }
};

// "invalid args `{key}` for command `{command}`: {detail}"
inline std::string invalid_args_text(std::string_view key, std::string_view command,
                                     std::string_view detail) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

// The record of `command`'s arguments from the call's: the fields in declared order, the first
// that cannot be taken giving the refusal.
template <class Args>
std::expected<Args, std::string> decode_command_args(std::string_view command,
                                                     const platform::CallArgs& call_args) {
  Args args{};
  if constexpr (!std::is_same_v<Args, NoArgs>) {
    std::expected<void, std::string> outcome;
    infra::json::for_each_field<Args>([&](const auto& field) {
      if (!outcome) return;
      const nlohmann::json* object = std::get_if<nlohmann::json>(&call_args);
      if (!object) {
        outcome = std::unexpected(invalid_args_text(
            field.key, command,
            fmt::format("command {} expected a value for key {} but the IPC call used a bytes "
                        "payload",
                        command, field.key)));
        return;
      }
      auto found = object->is_object() ? object->find(field.key) : object->end();
      if (!object->is_object() || found == object->end()) {
        outcome = std::unexpected(invalid_args_text(
            field.key, command,
            fmt::format("command {} missing required key {}", command, field.key)));
        return;
      }
      using Member = typename std::remove_cvref_t<decltype(field)>::Member;
      if (auto ok = ArgValue<Member>::decode(*found, field.of(args)); !ok)
        outcome = std::unexpected(invalid_args_text(field.key, command, ok.error()));
    });
    if (!outcome) return std::unexpected(std::move(outcome.error()));
  }
  return args;
}

}  // namespace glimmerfold::commands
