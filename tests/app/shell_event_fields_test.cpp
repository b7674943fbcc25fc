#include "app/shell_event_fields.hpp"

#include <gtest/gtest.h>

#include "infra/json/record_value.hpp"

namespace glimmerfold::platform {
namespace {

// The shell writes its payloads itself (its layer cannot read field tables); the interface's types
// come from the tables. Each case must come out the same both ways.
TEST(ShellEventPayloads, AreWhatTheirFieldTablesSay) {
  using infra::json::to_json_value;
  const struct {
    std::string label;
    nlohmann::ordered_json by_shell, by_table;
    std::string expected;
  } cases[] = {
      {"window resized", to_json(WindowResizedPayload{.label = "main", .width = 800, .height = -1}),
       to_json_value(WindowResizedPayload{.label = "main", .width = 800, .height = -1}),
       R"({"label":"main","width":800,"height":-1})"},
      {"drag motion", to_json(DragMotionPayload{.position = {.x = 3, .y = 4}}),
       to_json_value(DragMotionPayload{.position = {.x = 3, .y = 4}}),
       R"({"position":{"x":3,"y":4}})"},
      {"drag leave", to_json(DragLeavePayload{}), to_json_value(DragLeavePayload{}), "{}"},
      {"drop", to_json(DragDropPayload{.paths = {"/a b.png", "/c\xff"}, .position = {1, 2}}),
       to_json_value(DragDropPayload{.paths = {"/a b.png", "/c\xff"}, .position = {1, 2}}),
       "{\"paths\":[\"/a b.png\",\"/c\xEF\xBF\xBD\"],\"position\":{\"x\":1,\"y\":2}}"},
      {"drop of nothing", to_json(DragDropPayload{}), to_json_value(DragDropPayload{}),
       R"({"paths":[],"position":{"x":0,"y":0}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.by_shell.dump(), c.expected) << c.label;
    EXPECT_EQ(c.by_table.dump(), c.expected) << c.label;
  }
}

}  // namespace
}  // namespace glimmerfold::platform
