/*
 * Builds notice payloads and passes them through the emit template to send_event, which makes the
 * sink call and drops its result, so callers learn nothing of a lost notice.
 */
#include "infra/work/notify.hpp"

#include <fmt/format.h>

namespace glimmerfold::infra::work {

void send_event(platform::EventSink& sink, platform::EventName name,
                const nlohmann::ordered_json& payload) {
  // Only the send is covered here; the payload's JSON was already built by the caller.
  try {
    (void)sink.send(name, payload);
  } catch (...) {
    // A sink that throws is treated as one that refused the event.
  }
}

void emit_notify(platform::EventSink& sink, std::string_view level, std::string_view code,
                 std::string_view message) {
  emit(sink, NotifyPayload{.level = std::string(level),
                           .message = std::string(message),
                           .code = std::string(code),
                           .id = std::nullopt,
                           .failure = std::nullopt});
}

void emit_file_notify(platform::EventSink& sink, std::string_view level, std::string_view code,
                      const QueueItem& item, std::string_view text,
                      std::optional<std::string> failure) {
  // Name "a.png" and text "too large" give "a.png: too large"; an empty row id becomes nullopt, so
  // its key is left out.
  emit(sink,
       NotifyPayload{.level = std::string(level),
                     .message = fmt::format("{}: {}", item.name, text),
                     .code = std::string(code),
                     .id = item.id.empty() ? std::nullopt : std::optional<std::string>(item.id),
                     .failure = std::move(failure)});
}

}  // namespace glimmerfold::infra::work
