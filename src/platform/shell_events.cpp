/*
 * Builds the JSON for the shell's events to its pages. The label and the dropped paths pass
 * through utf8_lossy first, because nlohmann's dump throws by default on bytes that are not valid
 * UTF-8.
 */
#include "platform/shell_events.hpp"

#include "platform/text.hpp"

namespace glimmerfold::platform {

nlohmann::ordered_json to_json(const WindowResizedPayload& payload) {
  return {
      {"label", utf8_lossy(payload.label)}, {"width", payload.width}, {"height", payload.height}};
}

nlohmann::ordered_json to_json(const Position& position) {
  return {{"x", position.x}, {"y", position.y}};
}

nlohmann::ordered_json to_json(const DragMotionPayload& payload) {
  return {{"position", to_json(payload.position)}};
}

// An explicit empty object, since a default-constructed nlohmann value would go out as null.
nlohmann::ordered_json to_json(const DragLeavePayload&) {
  return nlohmann::ordered_json::object();
}

nlohmann::ordered_json to_json(const DragDropPayload& payload) {
  auto paths = nlohmann::ordered_json::array();
  for (const auto& path : payload.paths) paths.push_back(utf8_lossy(path));
  return {{"paths", std::move(paths)}, {"position", to_json(payload.position)}};
}

}  // namespace glimmerfold::platform
