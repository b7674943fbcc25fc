/*
 * Answers the calls that a page makes to the program. A call is first put to the permission list,
 * whose permit names the shell operation it stands for; if there is none, the call goes on to the
 * command table. A shell operation either gives its answer back to route_call or takes the call
 * over and answers it itself, often from a worker. The Outcome type keeps these cases apart, so
 * that route_call does not answer a call that has been taken.
 */
#include "app/ipc.hpp"

#include <fmt/format.h>

#include <cmath>
#include <exception>
#include <filesystem>
#include <limits>
#include <type_traits>
#include <utility>
#include <variant>

#include "analytics.hpp"
#include "app/dispatch.hpp"
#include "app/shell_answers.hpp"
#include "app_identity.hpp"
#include "commands/answer.hpp"
#include "context/permissions.hpp"
#include "context/shell_operations.hpp"
#include "infra/panic_log/panic_log.hpp"
#include "infra/updater/updater.hpp"
#include "platform/local_files.hpp"
#include "platform/opener.hpp"
#include "platform/text.hpp"

namespace glimmerfold {
namespace {

namespace fs = std::filesystem;
using context::ShellOp;
using nlohmann::json;
using nlohmann::ordered_json;
using platform::MonitorInfo;
using platform::PhysicalSize;
using platform::Point;
using platform::Theme;
using platform::WindowState;
using ShellAnswer = std::expected<ordered_json, std::string>;
// A shell operation that answers the call itself, later (from a worker).
struct Taken {};
// Not a shell operation, its answer now, or taken to be answered later.
using Outcome = std::variant<std::monostate, ShellAnswer, Taken>;

// The string under `key`, or for window operations the calling window's label when absent.
std::expected<std::string, std::string> string_arg(const json& args, std::string_view key,
                                                   std::string_view fallback = {}) {
  // A key that is present must hold a string, even when there is a fallback: a label of null is an
  // error and does not mean the calling window.
  if (args.is_object()) {
    if (auto it = args.find(key); it != args.end()) {
      if (it->is_string()) return it->get<std::string>();
      return std::unexpected(fmt::format("invalid args `{}`: expected a string", key));
    }
  }
  // An empty fallback counts as none, so a call from a window without a label must name one.
  if (!fallback.empty()) return std::string(fallback);
  return std::unexpected(fmt::format("missing required key {}", key));
}

// Runs `work` on a worker and answers the call with the JSON text it gives.
Taken on_worker(Application& app, const platform::CommandCall& call,
                std::function<std::expected<std::string, std::string>()> work) {
  // The task keeps its own copy of the reply because `call` is only borrowed and may be gone
  // before a worker gets to it.
  auto reply = call.reply;
  // Runs on a worker: file reads and desktop requests may block.
  const bool queued = app.pool().submit([reply, work = std::move(work)] {
    // The text is sent on as JSON without being encoded again, so `work` must return complete
    // JSON, such as the four letters null for an empty answer.
    auto answer = work();
    if (answer)
      reply->resolve_text(std::move(*answer));
    else
      reply->reject(std::move(answer.error()));
  });
  // A refused task never runs, so the call is answered here. The result is still Taken, since the
  // caller has nothing left to answer.
  if (!queued)
    reply->reject(fmt::format("command {} refused: the application is stopping",
                              platform::escape_control_chars(call.name)));
  return {};
}

// The counterpart of done() for on_worker, which wants JSON text where done() gives a JSON value.
std::expected<std::string, std::string> null_text(const std::expected<void, std::string>& done) {
  if (!done) return std::unexpected(done.error());
  return std::string("null");
}

// An operation without a value answers null on success; a failure passes on the window layer's own
// message.
ShellAnswer done(const platform::WindowResult& result) {
  if (!result) return std::unexpected(result.error());
  return ordered_json(nullptr);
}

ordered_json point_json(Point p) {
  return {{"x", p.x}, {"y", p.y}};
}

ordered_json size_json(PhysicalSize s) {
  return {{"width", s.width}, {"height", s.height}};
}

ordered_json monitor_json(const std::optional<MonitorInfo>& m) {
  // No monitor is a valid answer, null, and not an error.
  if (!m) return nullptr;
  return {{"name", m->name},
          {"position", point_json(m->position)},
          {"size", size_json(m->size)},
          {"scaleFactor", m->scale_factor}};
}

std::string_view theme_name(Theme theme) {
  return theme == Theme::dark ? "dark" : "light";
}

// `value`: "light", "dark", or null (or absent) for the system's theme.
std::expected<std::optional<Theme>, std::string> theme_arg(const json& args) {
  // Arguments that are not an object are treated as lacking the key; the end iterator stands for
  // both cases.
  const auto it = args.is_object() ? args.find("value") : args.end();
  // This is a success that holds an empty optional; a wrong value below is the failure.
  if (it == args.end() || it->is_null()) return std::nullopt;
  if (it->is_string() && *it == "light") return Theme::light;
  if (it->is_string() && *it == "dark") return Theme::dark;
  return std::unexpected(std::string(R"(invalid args `value`: expected "light", "dark" or null)"));
}

std::expected<Point, std::string> point_arg(const json& args) {
  Point point;
  // Pairs each key with the member it fills, so that both coordinates go through the same checks.
  for (auto [key, field] : {std::pair{"x", &Point::x}, {"y", &Point::y}}) {
    const auto it = args.is_object() ? args.find(key) : args.end();
    // A value beyond int's range would make the conversion undefined; no monitor lies there.
    const double value = it != args.end() && it->is_number() ? it->get<double>() : NAN;
    // Written as a negated range test so that NAN, which stands for a missing or non-numeric
    // value, fails it too: every comparison with NAN is false. Testing for below or above the
    // range would let it through to the cast.
    if (!(value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()))
      return std::unexpected(fmt::format("invalid args `{}`: expected a number", key));
    // Rounds down rather than towards zero, so -0.5 becomes -1 and stays left of a monitor that
    // starts at 0, while 10.9 becomes 10.
    point.*field = static_cast<int>(std::floor(value));
  }
  return point;
}

// The window that "label" names (the calling one when it is absent), acted on by `act`.
template <class Act>
ShellAnswer on_window(Application& app, const platform::CommandCall& call, const json& args,
                      Act act) {
  // Only the form of the label is checked here; `act` reports a window that does not exist.
  auto label = string_arg(args, "label", call.window_label);
  if (!label) return std::unexpected(label.error());
  return act(app.shell(), *label);
}

// The state of the window that "label" names, read by `read` (with the windows and the label
// too, for an operation that acts on what it reads).
template <class Read>
ShellAnswer on_state(Application& app, const platform::CommandCall& call, const json& args,
                     Read read) {
  return on_window(app, call, args, [&](auto& windows, const std::string& label) -> ShellAnswer {
    // The state is read once per call, so `read` sees the values of one snapshot. A failed read
    // ends the call before `read` runs.
    auto state = windows.window_state(label);
    if (!state) return std::unexpected(state.error());
    // The signature of `read` picks the form at compile time: a plain field reader takes just the
    // state, and an operation that acts takes all three arguments.
    if constexpr (std::is_invocable_v<Read, const WindowState&>)
      return read(*state);
    else
      return read(windows, label, *state);
  });
}

// The event that "event" names, acted on by `act`.
template <class Act>
ShellAnswer on_event(const json& args, Act act) {
  // There is no fallback here: unlike a window label, the event must be named.
  auto event = string_arg(args, "event");
  if (!event) return std::unexpected(event.error());
  return act(*event);
}

ShellAnswer not_found(const platform::CommandCall& call) {
  // The name comes from the page, so its control characters are escaped before it goes into the
  // message.
  return std::unexpected(
      fmt::format("Command {} not found", platform::escape_control_chars(call.name)));
}

// `paths`: a non-empty list of absolute paths.
std::expected<std::vector<fs::path>, std::string> paths_arg(const json& args) {
  const auto invalid = [] {
    return std::unexpected(std::string("invalid args `paths`: expected a list of absolute paths"));
  };
  const auto it = args.is_object() ? args.find("paths") : args.end();
  // An empty list is refused as well, so the opener is not asked to reveal nothing.
  if (it == args.end() || !it->is_array() || it->empty()) return invalid();
  std::vector<fs::path> paths;
  for (const auto& item : *it) {
    if (!item.is_string()) return invalid();
    const auto& text = item.get_ref<const std::string&>();
    // A NUL inside the text would end the path early wherever it is handed on as a C string. One
    // bad item refuses the whole list; nothing is skipped.
    if (text.find('\0') != std::string::npos || !fs::path(text).is_absolute()) return invalid();
    // Converts the separators to the platform's preferred ones, which changes nothing on POSIX
    // systems.
    paths.emplace_back(text).make_preferred();
  }
  return paths;
}

// The desktop's opener, used by `act`; a process without one refuses the call.
template <class Act>
Outcome with_opener(Application& app, const platform::CommandCall& call, Act act) {
  // Callers carry this raw pointer into worker tasks, so the service must outlive the tasks that
  // use it.
  platform::Opener* opener = app.services().opener;
  if (!opener)
    return ShellAnswer(std::unexpected(commands::process_lacks_text(call.name, "the opener")));
  return act(opener);
}

// The page's progress channel: the number it listens under ("updater:download:<n>").
std::expected<std::uint64_t, std::string> channel_arg(const json& args) {
  const auto it = args.is_object() ? args.find("onEvent") : args.end();
  // Zero, negative numbers and fractions are refused, and so is 3.0, which JSON parses as a
  // floating-point number.
  if (it != args.end() && it->is_number_unsigned() && it->get<std::uint64_t>() > 0)
    return it->get<std::uint64_t>();
  return std::unexpected(std::string("invalid args `onEvent`: expected a channel id"));
}

// The updater, used by `act`; a process without one refuses the call.
template <class Act>
Outcome with_updater(Application& app, const platform::CommandCall& call, Act act) {
  // As with the opener, the pointer goes into worker tasks and must stay valid until they are
  // done.
  infra::updater::Updater* updater = app.services().updater;
  if (!updater)
    return ShellAnswer(std::unexpected(commands::process_lacks_text(call.name, "an updater")));
  return act(updater);
}

// The command's name within its plug-in ("track_event" of "plugin:veskanalytics|track_event").
std::string_view command_of(std::string_view call_name) {
  // Without a '|', find gives npos, and adding 1 wraps it to 0, so the whole name is returned. The
  // view points into the call's name and must not outlive it.
  return call_name.substr(call_name.find('|') + 1);
}

// The shell's own operations, by the grant that admitted the call; std::monostate for a call
// the shell does not answer.
Outcome shell_operation(Application& app, const platform::CommandCall& call,
                        const context::Permit& permit) {
  // Static, because `args` may refer to it. Arguments that are not JSON read as an empty object,
  // so an operation that needs a key reports it as missing.
  static const json kNoArgs = json::object();
  const json& args = std::holds_alternative<json>(call.args) ? std::get<json>(call.args) : kNoArgs;
  // The permit decides which operation runs; the call's name serves only for messages and the
  // analytics commands.
  switch (permit.op) {
    case ShellOp::none:
      // The empty outcome sends route_call on to the command table.
      return {};
    case ShellOp::app_identifier:
      return ShellAnswer(ordered_json(std::string(kAppIdentifier)));
    case ShellOp::app_name:
      return ShellAnswer(ordered_json(std::string(kProductName)));
    case ShellOp::app_version:
      return ShellAnswer(ordered_json(std::string(kAppVersion)));
    case ShellOp::event_emit:
      // Nothing is sent: a call with a valid event name is answered as an unknown command, and one
      // without gets the argument error first.
      return on_event(args, [&](const std::string&) { return not_found(call); });
    case ShellOp::event_listen:
      return on_event(args, [&](const std::string& event) -> ShellAnswer {
        // Answers with the listener's id, which the page passes back as `eventId` to stop
        // listening.
        return ordered_json(app.shell().listeners().listen(call.window_label, event));
      });
    case ShellOp::event_unlisten:
      return on_event(args, [&](const std::string& event) -> ShellAnswer {
        // The id is taken together with the calling window's label and the event name, so all
        // three must match what was given when listening began.
        auto id = args.is_object() ? args.find("eventId") : args.end();
        if (!args.is_object() || id == args.end() || !id->is_number_unsigned())
          return std::unexpected(std::string("invalid args `eventId`: expected a listener id"));
        app.shell().listeners().unlisten(call.window_label, event, id->get<std::uint64_t>());
        return ordered_json(nullptr);
      });
    case ShellOp::fs_read_file:
      // The path comes from the permit and not from the arguments, so the file that is read is the
      // one the permission check settled on.
      if (!permit.path)
        return ShellAnswer(std::unexpected(std::string("missing required key path")));
      return on_worker(app, call, [path = *permit.path] { return platform::read_file_json(path); });
    case ShellOp::analytics_track_event:
      // The analytics functions answer the call themselves; Taken keeps route_call from answering
      // it a second time.
      analytics::answer_track_event(app, call, command_of(call.name));
      return Taken{};
    case ShellOp::analytics_submit_feedback:
      analytics::answer_submit_feedback(app, call, command_of(call.name));
      return Taken{};
    case ShellOp::opener_open_url:
      return with_opener(app, call, [&](platform::Opener* opener) -> Outcome {
        // The argument is checked before anything is queued, so a malformed call is refused at
        // once and takes no worker.
        auto url = string_arg(args, "url");
        if (!url) return ShellAnswer(std::unexpected(url.error()));
        return on_worker(app, call, [opener, url = std::move(*url)] {
          return null_text(opener->open_url(url));
        });
      });
    case ShellOp::opener_open_path:
      return with_opener(app, call, [&](platform::Opener* opener) -> Outcome {
        // The permission check's canonical path: what was checked is what gets opened.
        if (!permit.path)
          return ShellAnswer(std::unexpected(std::string("missing required key path")));
        // The path is copied into the task because the permit belongs to route_call and is gone
        // when that returns.
        return on_worker(app, call, [opener, path = *permit.path] {
          return null_text(opener->open_path(path));
        });
      });
    case ShellOp::opener_reveal_item_in_dir:
      return with_opener(app, call, [&](platform::Opener* opener) -> Outcome {
        auto paths = paths_arg(args);
        if (!paths) return ShellAnswer(std::unexpected(paths.error()));
        return on_worker(app, call, [opener, paths = std::move(*paths)] {
          return null_text(opener->reveal(paths));
        });
      });
    case ShellOp::process_restart: {
      const auto& restart = app.services().restart;
      // Checked before the call is resolved, so the page is not told of a success when no restart
      // can follow.
      if (!restart)
        return ShellAnswer(
            std::unexpected(commands::process_lacks_text(call.name, "a restart service")));
      // The page hears its answer before the program goes down.
      call.reply->resolve(nullptr);
      restart();
      // The call was resolved above, so there must be no second answer.
      return Taken{};
    }
    case ShellOp::updater_check:
      return with_updater(app, call, [&](infra::updater::Updater* updater) -> Outcome {
        return on_worker(app, call, [updater]() -> std::expected<std::string, std::string> {
          auto offer = updater->check();
          // Two levels are unwrapped here: the outer one is a failed check, the inner one tells an
          // available update from none, which answers null.
          if (!offer) return std::unexpected(std::move(offer.error()));
          return *offer ? infra::updater::offer_json(**offer).dump() : std::string("null");
        });
      });
    case ShellOp::updater_download_and_install:
      return with_updater(app, call, [&](infra::updater::Updater* updater) -> Outcome {
        const auto rid = args.is_object() ? args.find("rid") : args.end();
        // Both the update id and the channel are checked before the task is queued, so a bad call
        // starts no download.
        if (rid == args.end() || !rid->is_number_unsigned())
          return ShellAnswer(
              std::unexpected(std::string("invalid args `rid`: expected an update id")));
        auto channel = channel_arg(args);
        if (!channel) return ShellAnswer(std::unexpected(channel.error()));
        // The worker sends progress through this pointer, so the shell must outlive the download.
        platform::EventSink* events = &app.shell();
        return on_worker(
            app, call,
            [updater, events, id = rid->get<std::uint64_t>(),
             progress = platform::ChannelEvent(infra::updater::kDownloadChannel, *channel)] {
              // Progress goes out as events on the page's channel while the call stays open; its
              // own answer comes once the installation has finished or failed. The callback refers
              // to this task's captures by reference, so it must not be called after
              // download_and_install has returned.
              return null_text(updater->download_and_install(
                  id, [&](const infra::updater::DownloadEvent& event) {
                    (void)events->send(progress.name(), infra::updater::event_json(event));
                  }));
            });
      });
    // The window plug-in's: of the display rather than of one window,
    case ShellOp::window_get_all_windows:
      return ShellAnswer(ordered_json(app.shell().window_labels()));
    case ShellOp::window_available_monitors: {
      auto all = ordered_json::array();
      for (const auto& m : app.shell().monitors()) all.push_back(monitor_json(m));
      return ShellAnswer(std::move(all));
    }
    case ShellOp::window_primary_monitor:
      // The first monitor marked as primary wins; with none marked, or no monitors, the answer is
      // null.
      for (const auto& m : app.shell().monitors())
        if (m.primary) return ShellAnswer(monitor_json(m));
      return ShellAnswer(ordered_json(nullptr));
    case ShellOp::window_monitor_from_point: {
      auto point = point_arg(args);
      if (!point) return ShellAnswer(std::unexpected(point.error()));
      // The lookup uses the coordinates already rounded down by point_arg, and a point on no
      // monitor answers null.
      return ShellAnswer(monitor_json(platform::monitor_at(app.shell().monitors(), *point)));
    }
    case ShellOp::window_cursor_position: {
      auto point = app.shell().cursor_position();
      if (!point) return ShellAnswer(std::unexpected(point.error()));
      return ShellAnswer(point_json(*point));
    }
    // and of one window.
    case ShellOp::window_show:
      // The operations that return no value follow this pattern: on_window settles the label, the
      // shell acts, and done() turns the result into null or an error.
      return on_window(app, call, args, [](auto& w, const std::string& l) -> ShellAnswer {
        return done(w.show(l));
      });
    case ShellOp::window_close:
      return on_window(app, call, args, [](auto& w, const std::string& l) -> ShellAnswer {
        return done(w.close(l));
      });
    case ShellOp::window_minimize:
      return on_window(app, call, args, [](auto& w, const std::string& l) -> ShellAnswer {
        return done(w.minimize(l));
      });
    case ShellOp::window_toggle_maximize:
      return on_window(app, call, args, [](auto& w, const std::string& l) -> ShellAnswer {
        return done(w.toggle_maximize(l));
      });
    case ShellOp::window_start_dragging:
      return on_window(app, call, args, [](auto& w, const std::string& l) -> ShellAnswer {
        return done(w.start_dragging(l));
      });
    case ShellOp::window_is_maximized:
    case ShellOp::window_is_visible:
      return on_window(
          app, call, args, [op = permit.op](auto& w, const std::string& l) -> ShellAnswer {
            // Both questions go straight to the window and give a yes or no, so they share one
            // body and `op` picks between them.
            auto answer = op == ShellOp::window_is_maximized ? w.is_maximized(l) : w.is_visible(l);
            if (!answer) return std::unexpected(answer.error());
            return ordered_json(*answer);
          });
    case ShellOp::window_set_theme:
      return on_window(app, call, args, [&](auto& w, const std::string& l) -> ShellAnswer {
        // An empty optional is passed on as it is, and stands for following the system's theme.
        auto theme = theme_arg(args);
        if (!theme) return std::unexpected(theme.error());
        return done(w.set_theme(l, *theme));
      });
    case ShellOp::window_current_monitor:
      return on_state(app, call, args,
                      [](auto& windows, const std::string&, const WindowState& s) -> ShellAnswer {
                        // Uses the longer form of the reader because the monitor has to be found
                        // by comparing the window's state with the list of monitors.
                        return monitor_json(platform::monitor_of(windows.monitors(), s));
                      });
    case ShellOp::window_internal_toggle_maximize:
      // The title bar's double click: a window that cannot be resized stays as it is.
      return on_state(
          app, call, args,
          [](auto& windows, const std::string& label, const WindowState& s) -> ShellAnswer {
            // A window that cannot be resized answers null like a successful toggle, so the page
            // sees no error.
            return s.resizable ? done(windows.toggle_maximize(label)) : ordered_json(nullptr);
          });
    // Each one field of the window's state.
    case ShellOp::window_title:
      // For these readers on_state fetches the whole state and reports a failed read, so each
      // needs only to pick its field and turn it into JSON.
      return on_state(app, call, args,
                      [](const WindowState& s) -> ShellAnswer { return ordered_json(s.title); });
    case ShellOp::window_inner_position:
      return on_state(app, call, args, [](const WindowState& s) -> ShellAnswer {
        return point_json(s.inner_position);
      });
    case ShellOp::window_outer_position:
      return on_state(app, call, args, [](const WindowState& s) -> ShellAnswer {
        return point_json(s.outer_position);
      });
    case ShellOp::window_inner_size:
      return on_state(app, call, args,
                      [](const WindowState& s) -> ShellAnswer { return size_json(s.inner_size); });
    case ShellOp::window_outer_size:
      return on_state(app, call, args,
                      [](const WindowState& s) -> ShellAnswer { return size_json(s.outer_size); });
    case ShellOp::window_scale_factor:
      return on_state(app, call, args, [](const WindowState& s) -> ShellAnswer {
        return ordered_json(s.scale_factor);
      });
    case ShellOp::window_theme:
      return on_state(app, call, args, [](const WindowState& s) -> ShellAnswer {
        // Answers with the same two words that window_set_theme accepts, never null, since this is
        // the theme in effect.
        return ordered_json(theme_name(s.theme));
      });
    case ShellOp::window_is_focused:
      return on_state(app, call, args,
                      [](const WindowState& s) -> ShellAnswer { return ordered_json(s.focused); });
    case ShellOp::window_is_minimized:
      return on_state(app, call, args, [](const WindowState& s) -> ShellAnswer {
        return ordered_json(s.minimized);
      });
    case ShellOp::window_is_fullscreen:
      return on_state(app, call, args, [](const WindowState& s) -> ShellAnswer {
        return ordered_json(s.fullscreen);
      });
    case ShellOp::window_is_decorated:
      return on_state(app, call, args, [](const WindowState& s) -> ShellAnswer {
        return ordered_json(s.decorated);
      });
    case ShellOp::window_is_resizable:
      return on_state(app, call, args, [](const WindowState& s) -> ShellAnswer {
        return ordered_json(s.resizable);
      });
    case ShellOp::window_is_always_on_top:
      return on_state(app, call, args, [](const WindowState& s) -> ShellAnswer {
        return ordered_json(s.always_on_top);
      });
    case ShellOp::window_is_enabled:
      return on_state(app, call, args,
                      [](const WindowState& s) -> ShellAnswer { return ordered_json(s.enabled); });
    case ShellOp::window_is_closable:
      return on_state(app, call, args,
                      [](const WindowState& s) -> ShellAnswer { return ordered_json(s.closable); });
    case ShellOp::window_is_minimizable:
      return on_state(app, call, args, [](const WindowState& s) -> ShellAnswer {
        return ordered_json(s.minimizable);
      });
    case ShellOp::window_is_maximizable:
      return on_state(app, call, args, [](const WindowState& s) -> ShellAnswer {
        return ordered_json(s.maximizable);
      });
  }
  // No operation is left out above (-Wswitch names one that is); a value beyond them is none.
  return {};
}

}  // namespace

// Takes the call by value because dispatch_command may move it into a task. When that returns
// false the call is untouched, so its name and reply can still be used below.
void route_call(Application& app, platform::CommandCall call) {
  // Stays empty until something has answered, which is how an unknown command is told apart at the
  // end.
  std::optional<ShellAnswer> answer;
  try {
    // Every call passes the permission list first: its window, its page and its arguments.
    static const json kNoArgs = json::object();
    const json& args =
        std::holds_alternative<json>(call.args) ? std::get<json>(call.args) : kNoArgs;
    // Runs inside the try block, so an exception from the check also reaches the page as a failed
    // call. The permit carries the operation and, where the check settled one, the path.
    auto permit = context::authorize({call.window_label, call.page_url}, call.name, args,
                                     platform::home_folder(), &context::listed_files());
    // A refused call is answered with the reason, and neither the shell nor the command table sees
    // it.
    if (!permit) {
      call.reply->reject(std::move(permit.error()));
      return;
    }
    auto outcome = shell_operation(app, call, *permit);
    if (std::holds_alternative<Taken>(outcome)) return;
    // The shell's operations come first; the command table is asked only when the outcome is
    // empty. Once it accepts the call, answering is its duty.
    if (auto* now = std::get_if<ShellAnswer>(&outcome))
      answer = std::move(*now);
    else if (dispatch_command(app, call))
      return;
  } catch (...) {
    // An exception must not leave the page waiting: it is reported to the panic log, and its
    // message becomes the call's error.
    auto error = std::current_exception();
    infra::panic_log::report_escaped_panic(error);
    answer = std::unexpected(commands::failed_inside_text(platform::escape_control_chars(call.name),
                                                          infra::panic_log::panic_message(error)));
  }
  // Reached with no answer only when neither the shell nor the command table knows the name,
  // although the permission list let it through.
  if (!answer)
    answer = std::unexpected(
        fmt::format("Command {} not found", platform::escape_control_chars(call.name)));
  // Tests whether the result is a success, not what it holds, so a JSON null still resolves the
  // call.
  if (*answer)
    call.reply->resolve(**answer);
  else
    call.reply->reject(std::move(answer->error()));
}

}  // namespace glimmerfold
