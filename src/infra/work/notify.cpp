#include "infra/work/notify.hpp"

#include <fmt/format.h>

#include "platform/text.hpp"

namespace glimmerfold::infra::work {

std::string json_text(std::string_view text) {
  return platform::utf8_lossy(text);
}

void send_event(platform::EventSink& sink, std::string_view name,
                const nlohmann::ordered_json& payload) {
  try {
    (void)sink.emit(name, payload);
  } catch (...) {
    // A sink that throws is treated as one that refused the event.
  }
}

nlohmann::ordered_json to_json(const NotifyPayload& payload) {
  nlohmann::ordered_json json = {{"level", json_text(payload.level)},
                                 {"message", json_text(payload.message)},
                                 {"code", json_text(payload.code)}};
  if (!payload.id.empty()) json["id"] = json_text(payload.id);
  return json;
}

void emit(platform::EventSink& sink, const NotifyPayload& payload) {
  send_event(sink, kNotifyEvent, to_json(payload));
}

void emit_notify(platform::EventSink& sink, std::string_view level, std::string_view code,
                 std::string_view message) {
  emit(sink, NotifyPayload{.level = std::string(level),
                           .message = std::string(message),
                           .code = std::string(code),
                           .id = {}});
}

void emit_file_notify(platform::EventSink& sink, std::string_view level, std::string_view code,
                      const QueueItem& item, std::string_view text) {
  emit(sink, NotifyPayload{.level = std::string(level),
                           .message = fmt::format("{}: {}", item.name, text),
                           .code = std::string(code),
                           .id = item.id});
}

}  // namespace glimmerfold::infra::work
