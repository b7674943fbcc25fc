#pragma once
// The notice ("notify") that any stage of a job may send about its file, and the rule every event
// of the pipeline is sent by.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "infra/work/queue_item.hpp"
#include "platform/events.hpp"

namespace glimmerfold::infra::work {

inline constexpr std::string_view kNotifyEvent = "notify";

struct NotifyPayload {
  std::string level;    // "info" or "warn"
  std::string message;  // about one file: the file name, ": " and the text
  // What the notice is (a notice code of its module, infra/work/codes.hpp): the interface decides
  // by it, never by the English of `message`.
  std::string code;
  // The row id of the queued file the notice is about (key "id"); empty, and the key left out,
  // for a notice about the whole run.
  std::string id;
};

// Texts from outside (file names, tool output) may hold bytes that are not UTF-8; the payload
// must stay valid JSON text.
std::string json_text(std::string_view text);

// Sends one event. Emitting never fails for the caller: a refused event, or one whose sink
// throws, is dropped unlogged.
void send_event(platform::EventSink& sink, std::string_view name,
                const nlohmann::ordered_json& payload);

// {"level", "message", "code"} and, for a file's notice, "id", in that order.
nlohmann::ordered_json to_json(const NotifyPayload& payload);
void emit(platform::EventSink& sink, const NotifyPayload& payload);

// A notice about the whole run; the caller composes the message.
void emit_notify(platform::EventSink& sink, std::string_view level, std::string_view code,
                 std::string_view message);
// A notice about the queued file `item`: the message is its name, ": " and `text`.
void emit_file_notify(platform::EventSink& sink, std::string_view level, std::string_view code,
                      const QueueItem& item, std::string_view text);

}  // namespace glimmerfold::infra::work
