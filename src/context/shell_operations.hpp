#pragma once
// The shell's own operations that a window's pages may call, with their grants and what the
// shell answers them with: the one list of their names. The permission list admits these alone
// (context/permissions.cpp), the call routing answers them by their `op` (app/ipc.cpp), and the
// interface's contract module lists the main window's, so that the interface calls none that is
// not granted.

#include <cstdint>
#include <string_view>

#include "context/permissions.hpp"
#include "platform/app_urls.hpp"

namespace glimmerfold::context {

// What a grant checks of the call's arguments.
enum class Scope {
  none,
  path,  // the "path" argument must lie inside "$HOME/**"
  url,   // the "url" argument must match one of the opener's address patterns
};

// The operations the shell answers itself. A granted command without one is answered as not
// found, like a name the application's commands lack.
enum class ShellOp : std::uint8_t {
  none,
  app_identifier,
  app_name,
  app_version,
  // Emitting takes an event name like listening does, and is then answered as not found.
  event_emit,
  event_listen,
  event_unlisten,
  fs_read_file,
  analytics_track_event,
  analytics_submit_feedback,
  opener_open_url,
  opener_open_path,
  opener_reveal_item_in_dir,
  process_restart,
  updater_check,
  updater_download_and_install,
  // Of the display rather than of one window.
  window_available_monitors,
  window_cursor_position,
  window_get_all_windows,
  window_monitor_from_point,
  window_primary_monitor,
  // Of the window that "label" names, the calling one when it is absent.
  window_close,
  window_current_monitor,
  window_internal_toggle_maximize,
  window_is_maximized,
  window_is_visible,
  window_minimize,
  window_set_theme,
  window_show,
  window_start_dragging,
  window_toggle_maximize,
  // Each one field of the window's state.
  window_inner_position,
  window_inner_size,
  window_is_always_on_top,
  window_is_closable,
  window_is_decorated,
  window_is_enabled,
  window_is_focused,
  window_is_fullscreen,
  window_is_maximizable,
  window_is_minimizable,
  window_is_minimized,
  window_is_resizable,
  window_outer_position,
  window_outer_size,
  window_scale_factor,
  window_theme,
  window_title,
};

// Every shell operation's full name begins so: "plugin:<plugin>|<command>".
inline constexpr std::string_view kShellPrefix = "plugin:";

struct ShellGrant {
  std::string_view name;  // the plug-in
  std::string_view window;
  Scope scope;
  std::string_view commands;   // separated by single spaces
  ShellOp op = ShellOp::none;  // what the shell answers, in a row of one command
};

// The grants, by plug-in and window; a command's full name is "plugin:<plugin>|<command>".
// Rows are in the order the contract module lists the commands.
// The file-system plug-in's "scope-app-index" and "scope-app-recursive" name no command and
// are left out. "opener|open_path" opens watched folders from the settings screen.
inline constexpr ShellGrant kShellGrants[] = {
    {"app", kMainWindowLabel, Scope::none, "bundle_type"},
    {"app", kMainWindowLabel, Scope::none, "identifier", ShellOp::app_identifier},
    {"app", kMainWindowLabel, Scope::none, "name", ShellOp::app_name},
    {"app", kMainWindowLabel, Scope::none, "register_listener remove_listener"},
    {"app", kMainWindowLabel, Scope::none, "version", ShellOp::app_version},
    {"app", kMainWindowLabel, Scope::none, "shell_version"},
    {"autostart", kMainWindowLabel, Scope::none, "disable enable is_enabled"},
    {"dialog", kMainWindowLabel, Scope::none, "ask confirm message open save"},
    {"event", kMainWindowLabel, Scope::none, "emit", ShellOp::event_emit},
    {"event", kMainWindowLabel, Scope::none, "emit_to", ShellOp::event_emit},
    {"event", kMainWindowLabel, Scope::none, "listen", ShellOp::event_listen},
    {"event", kMainWindowLabel, Scope::none, "unlisten", ShellOp::event_unlisten},
    {"fs", kMainWindowLabel, Scope::path, "exists mkdir read_dir"},
    {"fs", kMainWindowLabel, Scope::path, "read_file", ShellOp::fs_read_file},
    {"fs", kMainWindowLabel, Scope::path, "read_text_file read_text_file_lines"},
    // Continues a reading started by read_text_file_lines: it names no path.
    {"fs", kMainWindowLabel, Scope::none, "read_text_file_lines_next"},
    {"image", kMainWindowLabel, Scope::none, "from_bytes from_path new rgba size"},
    {"menu", kMainWindowLabel, Scope::none,
     "append create_default get insert is_checked is_enabled items new popup prepend remove "
     "remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
     "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"},
    {"veskanalytics", kMainWindowLabel, Scope::none, "track_event", ShellOp::analytics_track_event},
    {"opener", kMainWindowLabel, Scope::url, "open_url", ShellOp::opener_open_url},
    {"opener", kMainWindowLabel, Scope::path, "open_path", ShellOp::opener_open_path},
    {"opener", kMainWindowLabel, Scope::none, "reveal_item_in_dir",
     ShellOp::opener_reveal_item_in_dir},
    {"path", kMainWindowLabel, Scope::none,
     "basename dirname extname is_absolute join normalize resolve resolve_directory"},
    {"process", kMainWindowLabel, Scope::none, "restart", ShellOp::process_restart},
    {"resources", kMainWindowLabel, Scope::none, "close"},
    {"tray", kMainWindowLabel, Scope::none,
     "get_by_id new remove_by_id set_icon set_icon_as_template set_menu "
     "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"},
    {"updater", kMainWindowLabel, Scope::none, "check", ShellOp::updater_check},
    {"updater", kMainWindowLabel, Scope::none, "download"},
    {"updater", kMainWindowLabel, Scope::none, "download_and_install",
     ShellOp::updater_download_and_install},
    {"updater", kMainWindowLabel, Scope::none, "install"},
    {"webview", kMainWindowLabel, Scope::none,
     "get_all_webviews internal_toggle_devtools webview_position webview_size"},
    {"window", kMainWindowLabel, Scope::none, "available_monitors",
     ShellOp::window_available_monitors},
    {"window", kMainWindowLabel, Scope::none, "close", ShellOp::window_close},
    {"window", kMainWindowLabel, Scope::none, "current_monitor", ShellOp::window_current_monitor},
    {"window", kMainWindowLabel, Scope::none, "cursor_position", ShellOp::window_cursor_position},
    {"window", kMainWindowLabel, Scope::none, "get_all_windows", ShellOp::window_get_all_windows},
    {"window", kMainWindowLabel, Scope::none, "inner_position", ShellOp::window_inner_position},
    {"window", kMainWindowLabel, Scope::none, "inner_size", ShellOp::window_inner_size},
    {"window", kMainWindowLabel, Scope::none, "internal_toggle_maximize",
     ShellOp::window_internal_toggle_maximize},
    {"window", kMainWindowLabel, Scope::none, "is_always_on_top", ShellOp::window_is_always_on_top},
    {"window", kMainWindowLabel, Scope::none, "is_closable", ShellOp::window_is_closable},
    {"window", kMainWindowLabel, Scope::none, "is_decorated", ShellOp::window_is_decorated},
    {"window", kMainWindowLabel, Scope::none, "is_enabled", ShellOp::window_is_enabled},
    {"window", kMainWindowLabel, Scope::none, "is_focused", ShellOp::window_is_focused},
    {"window", kMainWindowLabel, Scope::none, "is_fullscreen", ShellOp::window_is_fullscreen},
    {"window", kMainWindowLabel, Scope::none, "is_maximizable", ShellOp::window_is_maximizable},
    {"window", kMainWindowLabel, Scope::none, "is_maximized", ShellOp::window_is_maximized},
    {"window", kMainWindowLabel, Scope::none, "is_minimizable", ShellOp::window_is_minimizable},
    {"window", kMainWindowLabel, Scope::none, "is_minimized", ShellOp::window_is_minimized},
    {"window", kMainWindowLabel, Scope::none, "is_resizable", ShellOp::window_is_resizable},
    {"window", kMainWindowLabel, Scope::none, "is_visible", ShellOp::window_is_visible},
    {"window", kMainWindowLabel, Scope::none, "minimize", ShellOp::window_minimize},
    {"window", kMainWindowLabel, Scope::none, "monitor_from_point",
     ShellOp::window_monitor_from_point},
    {"window", kMainWindowLabel, Scope::none, "outer_position", ShellOp::window_outer_position},
    {"window", kMainWindowLabel, Scope::none, "outer_size", ShellOp::window_outer_size},
    {"window", kMainWindowLabel, Scope::none, "primary_monitor", ShellOp::window_primary_monitor},
    {"window", kMainWindowLabel, Scope::none, "scale_factor", ShellOp::window_scale_factor},
    {"window", kMainWindowLabel, Scope::none, "set_theme", ShellOp::window_set_theme},
    {"window", kMainWindowLabel, Scope::none, "show", ShellOp::window_show},
    {"window", kMainWindowLabel, Scope::none, "start_dragging", ShellOp::window_start_dragging},
    {"window", kMainWindowLabel, Scope::none, "theme", ShellOp::window_theme},
    {"window", kMainWindowLabel, Scope::none, "title", ShellOp::window_title},
    {"window", kMainWindowLabel, Scope::none, "toggle_maximize", ShellOp::window_toggle_maximize},
    {"veskanalytics", kFeedbackWindow, Scope::none, "submit_feedback",
     ShellOp::analytics_submit_feedback},
    {"window", kFeedbackWindow, Scope::none, "close", ShellOp::window_close},
};

// A row that names an answer names one command: the answer would be ambiguous otherwise.
consteval bool answered_rows_name_one_command() {
  for (const auto& grant : kShellGrants)
    if (grant.op != ShellOp::none && grant.commands.find(' ') != std::string_view::npos)
      return false;
  return true;
}
static_assert(answered_rows_name_one_command());

}  // namespace glimmerfold::context
