#pragma once
// The shell's own operations that a window's pages may call, with their grants. The permission
// list admits these alone (context/permissions.cpp); the interface's contract module lists the
// main window's, so that the interface calls none that is not granted.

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

struct ShellGrant {
  std::string_view name;
  std::string_view window;
  Scope scope;
  std::string_view commands;  // separated by single spaces
};

// The grants, by plug-in and window; a command's full name is "plugin:<plugin>|<command>".
// The file-system plug-in's "scope-app-index" and "scope-app-recursive" name no command and
// are left out. "opener|open_path" opens watched folders from the settings screen.
inline constexpr ShellGrant kShellGrants[] = {
    {"app", kMainWindowLabel, Scope::none,
     "bundle_type identifier name register_listener remove_listener version shell_version"},
    {"autostart", kMainWindowLabel, Scope::none, "disable enable is_enabled"},
    {"dialog", kMainWindowLabel, Scope::none, "ask confirm message open save"},
    {"event", kMainWindowLabel, Scope::none, "emit emit_to listen unlisten"},
    {"fs", kMainWindowLabel, Scope::path,
     "exists mkdir read_dir read_file read_text_file read_text_file_lines"},
    // Continues a reading started by read_text_file_lines: it names no path.
    {"fs", kMainWindowLabel, Scope::none, "read_text_file_lines_next"},
    {"image", kMainWindowLabel, Scope::none, "from_bytes from_path new rgba size"},
    {"menu", kMainWindowLabel, Scope::none,
     "append create_default get insert is_checked is_enabled items new popup prepend remove "
     "remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
     "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"},
    {"veskanalytics", kMainWindowLabel, Scope::none, "track_event"},
    {"opener", kMainWindowLabel, Scope::url, "open_url"},
    {"opener", kMainWindowLabel, Scope::path, "open_path"},
    {"opener", kMainWindowLabel, Scope::none, "reveal_item_in_dir"},
    {"path", kMainWindowLabel, Scope::none,
     "basename dirname extname is_absolute join normalize resolve resolve_directory"},
    {"process", kMainWindowLabel, Scope::none, "restart"},
    {"resources", kMainWindowLabel, Scope::none, "close"},
    {"tray", kMainWindowLabel, Scope::none,
     "get_by_id new remove_by_id set_icon set_icon_as_template set_menu "
     "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"},
    {"updater", kMainWindowLabel, Scope::none, "check download download_and_install install"},
    {"webview", kMainWindowLabel, Scope::none,
     "get_all_webviews internal_toggle_devtools webview_position webview_size"},
    {"window", kMainWindowLabel, Scope::none,
     "available_monitors close current_monitor cursor_position get_all_windows inner_position "
     "inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled "
     "is_focused is_fullscreen is_maximizable is_maximized is_minimizable is_minimized "
     "is_resizable is_visible minimize monitor_from_point outer_position outer_size "
     "primary_monitor scale_factor set_theme show start_dragging theme title toggle_maximize"},
    {"veskanalytics", kFeedbackWindow, Scope::none, "submit_feedback"},
    {"window", kFeedbackWindow, Scope::none, "close"},
};

}  // namespace glimmerfold::context
