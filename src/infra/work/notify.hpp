#pragma once
// The notice ("notify") that any stage of a job may send about its file, and the rule every event
// of the pipeline is sent by.

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "infra/json/record_value.hpp"
#include "infra/work/queue_item.hpp"
#include "platform/events.hpp"

namespace glimmerfold::infra::work {

// A notice's levels.
inline constexpr std::string_view kInfo = "info";
inline constexpr std::string_view kWarn = "warn";
inline constexpr std::array<std::string_view, 2> kNoticeLevels{kInfo, kWarn};

struct NotifyPayload {
  static constexpr platform::Event<NotifyPayload> kEvent{"notify"};
  std::string level;    // one of kNoticeLevels
  std::string message;  // about one file: the file name, ": " and the text
  // What the notice is (a notice code of its module, infra/work/codes.hpp): the interface decides
  // by it, never by the English of `message`.
  std::string code;
  // The row id of the queued file the notice is about; none, and the key left out, for a notice
  // about the whole run.
  std::optional<std::string> id;
  // A failed file's failure code (a failure code of its module), which words the notice; the key
  // left out for any other notice.
  std::optional<std::string> failure{};
};

inline constexpr const auto& kNotifyEvent = NotifyPayload::kEvent;

// The events this header declares, for the interface's contract.
inline constexpr std::tuple kNoticeEvents{&kNotifyEvent};

// Sends one event. Emitting never fails for the caller: a refused event, or one whose sink
// throws, is dropped unlogged.
void send_event(platform::EventSink& sink, platform::EventName name,
                const nlohmann::ordered_json& payload);

// Sends the declared `event` with the payload record's keys in their order; texts from outside
// (file names, tool output) that are not UTF-8 go with U+FFFD, so the payload stays valid JSON
// text.
template <class Payload>
void emit(platform::EventSink& sink, const platform::Event<Payload>& event,
          const std::type_identity_t<Payload>& payload) {
  send_event(sink, event.name(), platform::EventPayload<Payload>::json(payload));
}

// The same for a payload record that travels in one event only (its kEvent).
template <class Payload>
requires requires {
  Payload::kEvent;
}
void emit(platform::EventSink& sink, const Payload& payload) {
  emit(sink, Payload::kEvent, payload);
}

// A notice about the whole run; the caller composes the message.
void emit_notify(platform::EventSink& sink, std::string_view level, std::string_view code,
                 std::string_view message);
// A notice about the queued file `item`: the message is its name, ": " and `text`.
void emit_file_notify(platform::EventSink& sink, std::string_view level, std::string_view code,
                      const QueueItem& item, std::string_view text,
                      std::optional<std::string> failure = std::nullopt);

}  // namespace glimmerfold::infra::work

namespace glimmerfold::infra::json {

template <>
struct RecordInfo<work::NotifyPayload> {
  using P = work::NotifyPayload;
  static constexpr std::string_view kName = "NotifyPayload";
  static constexpr std::tuple kFields{
      field("level", &P::level).one_of(work::kNoticeLevels),
      field("message", &P::message),
      field("code", &P::code),
      field("id", &P::id).omitted_when_absent(),
      field("failure", &P::failure).omitted_when_absent(),
  };
};

}  // namespace glimmerfold::infra::json
