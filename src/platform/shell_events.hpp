#pragma once
// The shell's own events to its pages: a window's new size, and a drag of files from another
// program (entering, moving over, leaving, dropped), each with its payload record. Their field
// tables are in app/shell_event_fields.hpp, above the layer that can read them; the shell writes
// its payloads here, and a test holds the two to one another.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/events.hpp"

namespace glimmerfold::platform {

struct WindowResizedPayload {
  std::string label;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// Where the pointer is in the window's page, in its pixels.
struct Position {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// Entering and moving over.
struct DragMotionPayload {
  Position position;
};

struct DragLeavePayload {};

struct DragDropPayload {
  std::vector<std::string> paths;  // the local files dropped
  Position position;
};

// The payloads as the shell sends them: the keys in the order above.
nlohmann::ordered_json to_json(const WindowResizedPayload& payload);
nlohmann::ordered_json to_json(const Position& position);
nlohmann::ordered_json to_json(const DragMotionPayload& payload);
nlohmann::ordered_json to_json(const DragLeavePayload& payload);
nlohmann::ordered_json to_json(const DragDropPayload& payload);

// The shell's payloads travel as written above.
template <class Payload>
struct ShellPayload {
  static nlohmann::ordered_json json(const Payload& payload) { return to_json(payload); }
};
template <>
struct EventPayload<WindowResizedPayload> : ShellPayload<WindowResizedPayload> {};
template <>
struct EventPayload<DragMotionPayload> : ShellPayload<DragMotionPayload> {};
template <>
struct EventPayload<DragLeavePayload> : ShellPayload<DragLeavePayload> {};
template <>
struct EventPayload<DragDropPayload> : ShellPayload<DragDropPayload> {};

inline constexpr Event<WindowResizedPayload> kWindowResizedEvent{"shell:window-resized"};
inline constexpr Event<DragMotionPayload> kDragEnterEvent{"shell:drag-enter"};
inline constexpr Event<DragMotionPayload> kDragOverEvent{"shell:drag-over"};
inline constexpr Event<DragLeavePayload> kDragLeaveEvent{"shell:drag-leave"};
inline constexpr Event<DragDropPayload> kDragDropEvent{"shell:drag-drop"};

// The events this header declares, for the interface's contract.
inline constexpr std::tuple kShellEvents{&kWindowResizedEvent, &kDragEnterEvent, &kDragOverEvent,
                                         &kDragLeaveEvent, &kDragDropEvent};

}  // namespace glimmerfold::platform
