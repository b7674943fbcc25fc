#pragma once
// The platform's own failure code. The other layers' codes live with the modules that write
// them (infra/pdf/codes.hpp, infra/vision/codes.hpp, infra/processor/codes.hpp,
// infra/watcher/codes.hpp); every layer
// writes and compares them through these names, never as text of its own, and never compares
// the English beside them.

#include <array>
#include <string_view>

namespace glimmerfold::platform {

// A code with the message key of the interface's text for it: the interface's contract module is
// written from the tables of these, and its type check refuses a key that no catalogue holds.
struct WordedCode {
  std::string_view code;
  std::string_view message_key;
};

// Work stopped on request (a cancelled batch, a stopped child): the process runner reports it.
inline constexpr std::string_view kCancelled = "cancelled";

inline constexpr std::array kFailureCodes{WordedCode{kCancelled, "home.stopped"}};

}  // namespace glimmerfold::platform
