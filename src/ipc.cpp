/*
 * Routes one command call from a page to its answer. route_call first tries the shell's own
 * operations, whose names look like "plugin:window|show"; a name they do not claim goes to
 * dispatch_command. The shell handlers return a ShellAnswer, a JSON value or an error text, and
 * route_call turns it into a resolve or a reject. An exception from either path is reported and
 * becomes a rejection.
 */
#include "ipc.hpp"

#include <fmt/format.h>

#include <exception>

#include "app_identity.hpp"
#include "dispatch.hpp"
#include "panic_log.hpp"

namespace glimmerfold {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using ShellAnswer = std::expected<ordered_json, std::string>;

// The string under `key`, or for window operations the calling window's label when absent.
std::expected<std::string, std::string> string_arg(const json& args, std::string_view key,
                                                   std::string_view fallback = {}) {
  // Args that are not an object count as a missing key. A key that is present with another type,
  // null included, is an error and does not take the fallback.
  if (args.is_object()) {
    if (auto it = args.find(key); it != args.end()) {
      if (it->is_string()) return it->get<std::string>();
      return std::unexpected(fmt::format("invalid args `{}`: expected a string", key));
    }
  }
  if (!fallback.empty()) return std::string(fallback);
  return std::unexpected(fmt::format("missing required key {}", key));
}

// Success carries no value, so the page's promise resolves with JSON null.
ShellAnswer done(const platform::WindowResult& result) {
  if (!result) return std::unexpected(result.error());
  return ordered_json(nullptr);
}

// The label is settled before the operation is looked up, so a label of the wrong type is reported
// even when the operation is unknown.
ShellAnswer window_operation(App& app, std::string_view op, const json& args,
                             std::string_view caller) {
  auto label = string_arg(args, "label", caller);
  if (!label) return std::unexpected(label.error());
  auto& windows = app.shell();
  if (op == "show") return done(windows.show(*label));
  if (op == "hide") return done(windows.hide(*label));
  if (op == "set_focus") return done(windows.focus(*label));
  if (op == "close") return done(windows.close(*label));
  if (op == "minimize") return done(windows.minimize(*label));
  if (op == "toggle_maximize") return done(windows.toggle_maximize(*label));
  if (op == "start_dragging") return done(windows.start_dragging(*label));
  if (op == "is_maximized" || op == "is_visible") {
    auto answer = op == "is_maximized" ? windows.is_maximized(*label) : windows.is_visible(*label);
    if (!answer) return std::unexpected(answer.error());
    return ordered_json(*answer);
  }
  return std::unexpected(fmt::format("Command plugin:window|{} not found", op));
}

ShellAnswer event_operation(App& app, std::string_view op, const json& args,
                            std::string_view caller) {
  auto event = string_arg(args, "event");
  if (!event) return std::unexpected(event.error());
  auto& listeners = app.shell().listeners();
  if (op == "listen") return ordered_json(listeners.listen(caller, *event));
  if (op == "unlisten") {
    // The JSON parser stores 7 as unsigned, while -1 and 7.0 are other number kinds and are
    // refused.
    auto id = args.is_object() ? args.find("eventId") : args.end();
    if (!args.is_object() || id == args.end() || !id->is_number_unsigned())
      return std::unexpected(std::string("invalid args `eventId`: expected a listener id"));
    // The result is dropped: removing an id that is unknown or already gone still resolves with
    // null.
    listeners.unlisten(caller, *event, id->get<std::uint64_t>());
    return ordered_json(nullptr);
  }
  return std::unexpected(fmt::format("Command plugin:event|{} not found", op));
}

// The shell's own operations; none for a name it does not know.
std::optional<ShellAnswer> shell_operation(App& app, const platform::CommandCall& call) {
  constexpr std::string_view prefix = "plugin:";
  std::string_view name = call.name;
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  // For "plugin:window|show" the rest is "window|show": the bar at 6 gives the plugin "window" and
  // the operation "show".
  auto bar = name.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  std::string_view plugin = name.substr(0, bar);
  std::string_view op = name.substr(bar + 1);
  // Raw bytes are replaced by an empty object, so the handlers see JSON only; static, because
  // `args` is a reference to it.
  static const json kNoArgs = json::object();
  const json& args = std::holds_alternative<json>(call.args) ? std::get<json>(call.args) : kNoArgs;
  if (plugin == "window") return window_operation(app, op, args, call.window_label);
  if (plugin == "event") return event_operation(app, op, args, call.window_label);
  if (plugin == "app" && op == "version") return ordered_json(std::string(kAppVersion));
  return std::nullopt;
}

}  // namespace

void route_call(App& app, platform::CommandCall call) {
  std::optional<ShellAnswer> answer;
  try {
    answer = shell_operation(app, call);
    // True means the call was taken, and its answer then goes through call.reply.
    if (!answer && dispatch_command(app, call)) return;
  } catch (...) {
    auto error = std::current_exception();
    report_escaped_panic(error);
    answer = std::unexpected(
        fmt::format("command {} failed inside: {}", call.name, panic_message(error)));
  }
  if (!answer) answer = std::unexpected(fmt::format("Command {} not found", call.name));
  // A command that answered and then threw is not answered twice: the reply ignores the second
  // answer.
  if (*answer)
    call.reply->resolve(**answer);
  else
    call.reply->reject(std::move(answer->error()));
}

}  // namespace glimmerfold
