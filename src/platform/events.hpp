#pragma once
// Where the back end's events leave for the interface. Each event is declared once, beside the
// code that sends it, as an Event of its payload's type with its name ("conversion:complete");
// a sender hands the declaration and a payload of that type to emit, so that neither a name
// typed at the call nor a payload of another shape compiles. The module that declares events
// lists them (kEvents of its header), and the interface's contract module is written from those
// lists. The shell implements the sink (handing each event to the main loop); tests record
// what arrives.

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>

namespace glimmerfold::platform {

template <class Payload>
class Event;
class ChannelEvent;

// An event's name as it goes to the pages, made only from a declaration: read as text.
class EventName {
 public:
  constexpr std::string_view text() const { return text_; }
  constexpr operator std::string_view() const { return text_; }
  friend constexpr bool operator==(EventName name, std::string_view text) {
    return name.text_ == text;
  }
  friend constexpr bool operator==(EventName, EventName) = default;

 private:
  template <class>
  friend class Event;
  friend class ChannelEvent;
  constexpr explicit EventName(std::string_view text) : text_(text) {}
  std::string_view text_;
};

// The payload of an event that carries none: null on the wire.
struct Nothing {};

// How a payload goes as JSON. The layer that knows a payload's keys specialises it: the JSON
// records by their field tables (infra/json/record_value.hpp), the shell's own payloads by
// their writers (shell_events.hpp); a payload without one does not compile.
template <class Payload>
struct EventPayload;

template <>
struct EventPayload<Nothing> {
  static nlohmann::ordered_json json(Nothing) { return nullptr; }
};

template <>
struct EventPayload<std::string> {
  static nlohmann::ordered_json json(const std::string& text) { return text; }
};

// An event: its name, and as its type the payload it carries.
template <class Payload>
class Event {
 public:
  using PayloadType = Payload;
  consteval explicit Event(std::string_view name) : name_(name) {}
  constexpr EventName name() const { return EventName(name_); }
  friend constexpr bool operator==(const Event& event, std::string_view text) {
    return event.name_ == text;
  }

 private:
  std::string_view name_;
};

// Events that a page opens for one call, one name a call: the declared prefix and the number
// the page listens under ("updater:download:" and 7).
class EventChannel {
 public:
  consteval explicit EventChannel(std::string_view prefix) : prefix_(prefix) {}
  constexpr std::string_view prefix() const { return prefix_; }

 private:
  std::string_view prefix_;
};

// One channel's event name, kept for as long as its events are sent.
class ChannelEvent {
 public:
  ChannelEvent(const EventChannel& channel, std::uint64_t number)
      : text_(std::string(channel.prefix()) + std::to_string(number)) {}
  EventName name() const { return EventName(text_); }

 private:
  std::string text_;
};

class EventSink {
 public:
  virtual ~EventSink() = default;

  // Sends the declared `event` with its payload to every listener of the interface.
  template <class Payload>
  std::expected<void, std::string> emit(const Event<Payload>& event,
                                        const std::type_identity_t<Payload>& payload) {
    return send(event.name(), EventPayload<Payload>::json(payload));
  }

  // Sends one event as it goes on the wire (what emit ends in, and what a sink passing events
  // on hands to the next). Called from any thread at once; fails only when the shell refuses
  // the event.
  virtual std::expected<void, std::string> send(EventName name,
                                                const nlohmann::ordered_json& payload) = 0;
};

}  // namespace glimmerfold::platform
