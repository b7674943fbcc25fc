/*
 * Parses the messages pages post and settles each call's reply once. resolve, resolve_text and
 * reject all end in send, where an atomic flag lets the first answer through to the sink; the
 * destructor takes the same path for a reply left unanswered.
 */
#include "platform/command_call.hpp"

#include "platform/json_depth.hpp"

namespace glimmerfold::platform {

std::expected<CommandMessage, std::string> parse_command_message(std::string_view text) {
  const auto invalid = [] {
    return std::unexpected(std::string("invalid command message: expected {cmd, args} JSON text"));
  };
  if (json_nested_deeper_than(text, kMaxMessageNesting)) return invalid();
  // Exceptions are off, so bad JSON gives a discarded value, which is no object and is refused
  // next.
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
  // Test and set are one step, so of two threads answering at once only one reaches the sink.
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
