#include "platform/command_call.hpp"

namespace glimmerfold::platform {
namespace {

// True when arrays and objects nest deeper than `limit` (brackets inside strings do not count).
// Counted on the text, before anything recursive has seen it.
bool nested_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace

std::expected<CommandMessage, std::string> parse_command_message(std::string_view text) {
  const auto invalid = [] {
    return std::unexpected(std::string("invalid command message: expected {cmd, args} JSON text"));
  };
  if (nested_deeper_than(text, kMaxMessageNesting)) return invalid();
  auto message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_object()) return invalid();
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return invalid();
  CommandMessage out{std::move(cmd->get_ref<std::string&>()), nlohmann::json::object()};
  if (auto args = message.find("args"); args != message.end()) out.args = std::move(*args);
  return out;
}

Reply::~Reply() {
  if (!answered_.load()) send(std::unexpected(std::string("the command ended without an answer")));
}

bool Reply::send(ReplyValue value) {
  if (answered_.exchange(true)) return false;
  if (sink_) sink_(std::move(value));
  return true;
}

bool Reply::resolve(const nlohmann::ordered_json& value) {
  // Text that is not UTF-8 is answered with U+FFFD rather than failing the answer.
  return send(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

bool Reply::resolve_text(std::string json_text) {
  return send(std::move(json_text));
}

bool Reply::reject(std::string error) {
  return send(std::unexpected(std::move(error)));
}

}  // namespace glimmerfold::platform
