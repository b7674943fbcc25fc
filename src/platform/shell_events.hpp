#pragma once
// The shell's own events to its pages: a window's new size, and a drag of files from another
// program (entering, moving over, leaving, dropped), each with its payload record. Their field
// tables are in app/shell_event_fields.hpp, above the layer that can read them; the shell writes
// its payloads here, and a test holds the two to one another.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace glimmerfold::platform {

inline constexpr std::string_view kWindowResizedEvent = "shell:window-resized";
inline constexpr std::string_view kDragEnterEvent = "shell:drag-enter";
inline constexpr std::string_view kDragOverEvent = "shell:drag-over";
inline constexpr std::string_view kDragLeaveEvent = "shell:drag-leave";
inline constexpr std::string_view kDragDropEvent = "shell:drag-drop";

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

}  // namespace glimmerfold::platform
