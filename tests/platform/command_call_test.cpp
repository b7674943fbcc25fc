/*
 * Feeds JSON texts to parse_command_message and checks which it takes, the one error text for the
 * rest, and the name and arguments it hands back. A table covers taking and refusing, with the
 * nesting limit tried from both sides; a second test compares the parsed values.
 */
#include "platform/command_call.hpp"

#include <gtest/gtest.h>

#include <string>

namespace glimmerfold::platform {
namespace {

const std::string kInvalid = "invalid command message: expected {cmd, args} JSON text";

// With two levels this gives [[0]]; an empty inner text makes the deepest array empty.
std::string nested(std::size_t levels, std::string_view inner = "0") {
  return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

TEST(CommandMessage, TakesNameAndArgumentsOrRefusesTheText) {
  struct Case {
    std::string text;
    bool valid;
  };
  // The outer object counts as one level, so kMaxMessageNesting - 1 arrays inside it just reach
  // the limit and one more array passes it.
  const Case cases[] = {
      {R"({"cmd":"get_os"})", true},
      {R"({"cmd":"get_os","args":{"a":[1,2]}})", true},
      {R"({"args":{}})", false},
      {R"({"cmd":7})", false},
      {R"(["get_os"])", false},
      {"not json", false},
      {R"({"cmd":"x","args":)" + nested(kMaxMessageNesting - 1) + "}", true},
      {R"({"cmd":"x","args":)" + nested(kMaxMessageNesting) + "}", false},
      // The message that used to exhaust the stack.
      {R"({"cmd":"x","args":)" + nested(100'000) + "}", false},
      {R"({"cmd":"x","args":{"a":)" + nested(100'000, "") + "}}", false},
      // Brackets inside strings are text, not nesting.
      {R"({"cmd":"x","args":{"a":")" + std::string(1000, '[') + R"("}})", true},
      {R"({"cmd":"x","args":{"a":"\"[[[[\\"}})", true},
  };
  for (const auto& c : cases) {
    // Cut to 80 characters because some texts hold 200,000 brackets.
    SCOPED_TRACE(c.text.substr(0, 80));
    auto message = parse_command_message(c.text);
    EXPECT_EQ(message.has_value(), c.valid);
    if (!message) {
      EXPECT_EQ(message.error(), kInvalid);
    }
  }
}

TEST(CommandMessage, KeepsTheArgumentsAndDefaultsThemToAnObject) {
  auto with = parse_command_message(R"({"cmd":"set_settings","args":{"config":{"q":[1,2]}}})");
  ASSERT_TRUE(with);
  EXPECT_EQ(with->name, "set_settings");
  EXPECT_EQ(with->args, nlohmann::json::parse(R"({"config":{"q":[1,2]}})"));
  auto without = parse_command_message(R"({"cmd":"get_os"})");
  ASSERT_TRUE(without);
  EXPECT_EQ(without->args, nlohmann::json::object());
}

}  // namespace
}  // namespace glimmerfold::platform
