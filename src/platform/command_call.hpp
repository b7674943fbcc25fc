#pragma once
// One command call from a page: its name, its arguments and the reply that settles the page's
// pending promise exactly once.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace glimmerfold::platform {

// Success: the JSON text of the result. Failure: the error text.
using ReplyValue = std::expected<std::string, std::string>;

class Reply {
 public:
  // `sink` receives the one answer; it may be called on any thread.
  using Sink = std::function<void(ReplyValue)>;
  explicit Reply(Sink sink) : sink_(std::move(sink)) {}
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  // A call that is never answered (its task was dropped) is rejected rather than left pending.
  ~Reply();

  // Each returns false and sends nothing when the call was answered already.
  bool resolve(const nlohmann::ordered_json& value);
  bool resolve_text(std::string json_text);
  bool reject(std::string error);
  bool answered() const { return answered_.load(); }

 private:
  bool send(ReplyValue value);

  Sink sink_;
  std::atomic<bool> answered_{false};
};

using Bytes = std::vector<std::uint8_t>;
// A call carries a JSON value (normally an object keyed by argument name) or raw bytes.
using CallArgs = std::variant<nlohmann::json, Bytes>;

struct CommandCall {
  std::string name;
  CallArgs args;
  std::string window_label;  // the window whose page made the call
  std::string page_url;      // the address of that page, for the permission check
  std::shared_ptr<Reply> reply;
};

// The name and arguments of one message a page posted.
struct CommandMessage {
  std::string name;
  nlohmann::json args;  // an empty object when the message has none
};

// Arrays and objects nested deeper than this refuse the message: later steps walk the
// arguments recursively, and a page could otherwise exhaust the stack.
inline constexpr std::size_t kMaxMessageNesting = 128;

// The message text {"cmd": name, "args": value}; "invalid command message: expected {cmd, args}
// JSON text" for anything else, nesting beyond kMaxMessageNesting included.
std::expected<CommandMessage, std::string> parse_command_message(std::string_view text);

}  // namespace glimmerfold::platform
