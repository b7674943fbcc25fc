#pragma once
// The arguments and answers of the shell's operations that the back end answers (app/ipc.cpp,
// and the analytics plug-in for its two): one row per operation, with the records' field
// tables. The interface's contract module types its shell calls from these rows, so that the
// page calls no operation that is not answered, and sends and reads what the rows say. A granted
// operation that is answered needs its row, and a row its answer (checked below).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "context/shell_operations.hpp"
#include "infra/json/record_fields.hpp"
#include "platform/events.hpp"
#include "platform/shell.hpp"

namespace glimmerfold::shell_ops {

using context::ShellOp;

struct NoArgs {};
// A window operation's: the window labelled so, the calling one when the key is absent.
struct WindowArgs {
  std::optional<std::string> label;
};
inline constexpr std::string_view kThemes[] = {"light", "dark"};
// null (or absent): the system's theme.
struct ThemeArgs {
  std::optional<std::string> label;
  std::optional<std::string> value;
};
struct PointArgs {
  double x = 0;
  double y = 0;
};
struct EventArgs {
  std::string event;
};
struct UnlistenArgs {
  std::string event;
  std::uint64_t event_id = 0;
};
struct PathArgs {
  std::string path;
};
struct UrlArgs {
  std::string url;
};
// A list of one absolute path, shown selected in the file manager.
struct PathsArgs {
  std::vector<std::string> paths;
};
struct DownloadArgs {
  std::uint64_t rid = 0;
  std::uint64_t on_event = 0;  // the channel its progress comes on (updater::kDownloadChannel)
};
// What the analytics plug-in reads and answers itself: any record, any value.
struct Opaque {};

// An update that check offers (infra::updater::offer_json; "rawJson", the manifest, is left out
// here since the interface reads nothing of it).
struct UpdateMetadata {
  std::uint64_t rid = 0;
  std::string current_version;
  std::string version;
  std::optional<std::string> date;
  std::string body;
};

template <ShellOp Op, class Args, class Answer>
struct Row {
  static constexpr ShellOp op = Op;
  using ArgsType = Args;
  using AnswerType = Answer;  // platform::Nothing: null
};

using platform::MonitorInfo;
using platform::Nothing;
using platform::PhysicalSize;
using platform::Point;
using Monitor = std::optional<MonitorInfo>;

// Every answered operation. "event|emit" and "event|emit_to" are answered as not found, so the
// page has no use of them and they have no row.
using Rows = std::tuple<Row<ShellOp::app_identifier, NoArgs, std::string>,
                        Row<ShellOp::app_name, NoArgs, std::string>,
                        Row<ShellOp::app_version, NoArgs, std::string>,
                        Row<ShellOp::event_listen, EventArgs, std::uint64_t>,
                        Row<ShellOp::event_unlisten, UnlistenArgs, Nothing>,
                        Row<ShellOp::fs_read_file, PathArgs, std::vector<std::uint8_t>>,
                        Row<ShellOp::analytics_track_event, Opaque, Nothing>,
                        Row<ShellOp::analytics_submit_feedback, Opaque, Opaque>,
                        Row<ShellOp::opener_open_url, UrlArgs, Nothing>,
                        Row<ShellOp::opener_open_path, PathArgs, Nothing>,
                        Row<ShellOp::opener_reveal_item_in_dir, PathsArgs, Nothing>,
                        Row<ShellOp::process_restart, NoArgs, Nothing>,
                        Row<ShellOp::updater_check, NoArgs, std::optional<UpdateMetadata>>,
                        Row<ShellOp::updater_download_and_install, DownloadArgs, Nothing>,
                        Row<ShellOp::window_available_monitors, NoArgs, std::vector<MonitorInfo>>,
                        Row<ShellOp::window_cursor_position, NoArgs, Point>,
                        Row<ShellOp::window_get_all_windows, NoArgs, std::vector<std::string>>,
                        Row<ShellOp::window_monitor_from_point, PointArgs, Monitor>,
                        Row<ShellOp::window_primary_monitor, NoArgs, Monitor>,
                        Row<ShellOp::window_close, WindowArgs, Nothing>,
                        Row<ShellOp::window_current_monitor, WindowArgs, Monitor>,
                        Row<ShellOp::window_internal_toggle_maximize, WindowArgs, Nothing>,
                        Row<ShellOp::window_is_maximized, WindowArgs, bool>,
                        Row<ShellOp::window_is_visible, WindowArgs, bool>,
                        Row<ShellOp::window_minimize, WindowArgs, Nothing>,
                        Row<ShellOp::window_set_theme, ThemeArgs, Nothing>,
                        Row<ShellOp::window_show, WindowArgs, Nothing>,
                        Row<ShellOp::window_start_dragging, WindowArgs, Nothing>,
                        Row<ShellOp::window_toggle_maximize, WindowArgs, Nothing>,
                        Row<ShellOp::window_inner_position, WindowArgs, Point>,
                        Row<ShellOp::window_inner_size, WindowArgs, PhysicalSize>,
                        Row<ShellOp::window_is_always_on_top, WindowArgs, bool>,
                        Row<ShellOp::window_is_closable, WindowArgs, bool>,
                        Row<ShellOp::window_is_decorated, WindowArgs, bool>,
                        Row<ShellOp::window_is_enabled, WindowArgs, bool>,
                        Row<ShellOp::window_is_focused, WindowArgs, bool>,
                        Row<ShellOp::window_is_fullscreen, WindowArgs, bool>,
                        Row<ShellOp::window_is_maximizable, WindowArgs, bool>,
                        Row<ShellOp::window_is_minimizable, WindowArgs, bool>,
                        Row<ShellOp::window_is_minimized, WindowArgs, bool>,
                        Row<ShellOp::window_is_resizable, WindowArgs, bool>,
                        Row<ShellOp::window_outer_position, WindowArgs, Point>,
                        Row<ShellOp::window_outer_size, WindowArgs, PhysicalSize>,
                        Row<ShellOp::window_scale_factor, WindowArgs, double>,
                        Row<ShellOp::window_theme, WindowArgs, std::string>,
                        Row<ShellOp::window_title, WindowArgs, std::string>>;

// Whether `op` has a row.
consteval bool has_row(ShellOp op) {
  return std::apply([op](auto... rows) { return ((decltype(rows)::op == op) || ...); }, Rows{});
}

// Each granted operation that is answered has its row, and each row is granted, once.
consteval bool rows_match_grants() {
  for (const auto& grant : context::kShellGrants)
    if (grant.op != ShellOp::none && grant.op != ShellOp::event_emit && !has_row(grant.op))
      return false;
  return std::apply(
      [](auto... rows) {
        const auto granted = [](ShellOp op) {
          for (const auto& grant : context::kShellGrants)
            if (grant.op == op) return true;
          return false;
        };
        const auto once = [](ShellOp op) {
          int n = 0;
          std::apply([&](auto... all) { ((n += decltype(all)::op == op), ...); }, Rows{});
          return n == 1;
        };
        return ((granted(decltype(rows)::op) && once(decltype(rows)::op)) && ...);
      },
      Rows{});
}
static_assert(rows_match_grants(),
              "every answered shell operation needs one row of its arguments and answer");

}  // namespace glimmerfold::shell_ops

namespace glimmerfold::infra::json {

template <>
struct RecordInfo<shell_ops::NoArgs> {
  static constexpr std::string_view kName = "NoArgs";
  static constexpr std::tuple<> kFields{};
};

template <>
struct RecordInfo<shell_ops::WindowArgs> {
  static constexpr std::string_view kName = "WindowArgs";
  static constexpr std::tuple kFields{
      field("label", &shell_ops::WindowArgs::label).omitted_when_absent()};
};

template <>
struct RecordInfo<shell_ops::ThemeArgs> {
  using A = shell_ops::ThemeArgs;
  static constexpr std::string_view kName = "ThemeArgs";
  static constexpr std::tuple kFields{field("label", &A::label).omitted_when_absent(),
                                      field("value", &A::value).one_of(shell_ops::kThemes)};
};

template <>
struct RecordInfo<shell_ops::PointArgs> {
  static constexpr std::string_view kName = "PointArgs";
  static constexpr std::tuple kFields{field("x", &shell_ops::PointArgs::x),
                                      field("y", &shell_ops::PointArgs::y)};
};

template <>
struct RecordInfo<shell_ops::EventArgs> {
  static constexpr std::string_view kName = "EventArgs";
  static constexpr std::tuple kFields{field("event", &shell_ops::EventArgs::event)};
};

template <>
struct RecordInfo<shell_ops::UnlistenArgs> {
  static constexpr std::string_view kName = "UnlistenArgs";
  static constexpr std::tuple kFields{field("event", &shell_ops::UnlistenArgs::event),
                                      field("eventId", &shell_ops::UnlistenArgs::event_id)};
};

template <>
struct RecordInfo<shell_ops::PathArgs> {
  static constexpr std::string_view kName = "PathArgs";
  static constexpr std::tuple kFields{field("path", &shell_ops::PathArgs::path)};
};

template <>
struct RecordInfo<shell_ops::UrlArgs> {
  static constexpr std::string_view kName = "UrlArgs";
  static constexpr std::tuple kFields{field("url", &shell_ops::UrlArgs::url)};
};

template <>
struct RecordInfo<shell_ops::PathsArgs> {
  static constexpr std::string_view kName = "PathsArgs";
  static constexpr std::tuple kFields{field("paths", &shell_ops::PathsArgs::paths)};
};

template <>
struct RecordInfo<shell_ops::DownloadArgs> {
  static constexpr std::string_view kName = "DownloadArgs";
  static constexpr std::tuple kFields{field("rid", &shell_ops::DownloadArgs::rid),
                                      field("onEvent", &shell_ops::DownloadArgs::on_event)};
};

template <>
struct RecordInfo<shell_ops::UpdateMetadata> {
  using U = shell_ops::UpdateMetadata;
  static constexpr std::string_view kName = "UpdateMetadata";
  static constexpr std::tuple kFields{
      field("rid", &U::rid), field("currentVersion", &U::current_version),
      field("version", &U::version), field("date", &U::date), field("body", &U::body)};
};

template <>
struct RecordInfo<platform::Point> {
  static constexpr std::string_view kName = "PhysicalPosition";
  static constexpr std::tuple kFields{field("x", &platform::Point::x),
                                      field("y", &platform::Point::y)};
};

template <>
struct RecordInfo<platform::PhysicalSize> {
  static constexpr std::string_view kName = "PhysicalSize";
  static constexpr std::tuple kFields{field("width", &platform::PhysicalSize::width),
                                      field("height", &platform::PhysicalSize::height)};
};

// As the window operations answer it; whether it is the primary one is not told.
template <>
struct RecordInfo<platform::MonitorInfo> {
  using M = platform::MonitorInfo;
  static constexpr std::string_view kName = "Monitor";
  static constexpr std::tuple kFields{field("name", &M::name), field("position", &M::position),
                                      field("size", &M::size),
                                      field("scaleFactor", &M::scale_factor)};
};

}  // namespace glimmerfold::infra::json
