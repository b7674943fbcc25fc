#pragma once
// Where the back end's events leave for the interface: an event name such as
// "conversion:complete" and its JSON payload. The shell implements it (handing each event to the
// main loop); tests record what arrives.

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace glimmerfold::platform {

class EventSink {
 public:
  virtual ~EventSink() = default;

  // Sends one event to every listener of the interface. Called from any thread at once;
  // fails only when the shell refuses the event.
  virtual std::expected<void, std::string> emit(std::string_view name,
                                                const nlohmann::ordered_json& payload) = 0;
};

}  // namespace glimmerfold::platform
