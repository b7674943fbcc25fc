#include "platform/command_call.hpp"

namespace glimmerfold::platform {

Reply::~Reply() {
  if (!answered_.load()) send(std::unexpected(std::string("the command ended without an answer")));
}

bool Reply::send(ReplyValue value) {
  if (answered_.exchange(true)) return false;
  if (sink_) sink_(std::move(value));
  return true;
}

bool Reply::resolve(const nlohmann::ordered_json& value) {
  return send(value.dump());
}

bool Reply::resolve_text(std::string json_text) {
  return send(std::move(json_text));
}

bool Reply::reject(std::string error) {
  return send(std::unexpected(std::move(error)));
}

}  // namespace glimmerfold::platform
