#pragma once
// The compiled-in, read-only description of the application that the window shell needs
// before anything runs: identity, the main window, security, the updater's configuration,
// the embedded interface files and the command permissions. It reads nothing from disk or
// the environment and never changes once built.

#include <compare>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_table.hpp"
#include "platform/shell.hpp"

namespace glimmerfold::context {

struct SemVer {
  int major = 0;
  int minor = 0;
  int patch = 0;
  std::string pre_release;  // empty for a release
  bool operator==(const SemVer&) const = default;
};

// "MAJOR.MINOR.PATCH" with an optional "-pre.release" tag; nullopt for anything else.
std::optional<SemVer> parse_semver(std::string_view text);

struct LogicalSize {
  int width = 0;
  int height = 0;
  bool operator==(const LogicalSize&) const = default;
};

struct Rgba {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 0;
  bool operator==(const Rgba&) const = default;
};

// A window the shell creates at start. Defaults are the shell's; the main window's record
// sets what differs.
struct WindowConfig {
  std::string label;
  std::string page;  // key of the asset table, without the leading "/"
  bool create_at_start = true;
  std::string title;
  LogicalSize size{800, 600};  // logical pixels
  std::optional<LogicalSize> min_size;
  std::optional<LogicalSize> max_size;
  bool centered = false;  // no position: the system places the window
  bool decorations = true;
  bool transparent = false;
  std::optional<Rgba> background;
  bool shadow = true;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool visible = true, focus = true, focusable = true;
  bool fullscreen = false, maximized = false;
  bool always_on_top = false, always_on_bottom = false, visible_on_all_workspaces = false;
  bool content_protected = false, skip_taskbar = false;
  bool drag_drop = true;  // dropped files go to the page as drag-and-drop events
  bool accept_first_mouse = false;
  bool zoom_hotkeys = false, browser_extensions = false, private_browsing = false;
  bool scripts_disabled = false;
  bool link_preview = true;
};

struct SecurityConfig {
  std::optional<std::string> content_security_policy;  // none: pages are served without one
  bool asset_protocol = true;                          // the "asset" scheme for local files
  std::vector<std::string> asset_scope;                // patterns the local path must match
};

struct AppManifest {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string dev_url;        // development builds load the page from here
  std::string frontend_dist;  // folder packed into the asset table, relative to the sources
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  nlohmann::json plugins;  // plug-in name → its configuration ("updater" only)
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct AppContext {
  AppManifest config;
  const assets::AssetTable* assets = nullptr;
  // The icon of every window created without one of its own: a 16 × 16 RGBA PNG of the asset
  // table, decoded by the window layer.
  std::string default_window_icon;
  PackageInfo package;
};

// Builds the context from the constants; runs on the creation thread only. Throws on a value
// that does not parse, which cannot happen with the values compiled in.
AppContext build_app_context();

// Builds the context once, on a thread of its own with an 8 MiB stack, and hands it over.
// Thread start refused: "unable to create thread with 8MiB stack" on stderr, exit 101. The
// build failing: one stderr line saying the context panicked during creation, exit 101.
AppContext create_app_context();

namespace detail {
// create_app_context with the builder replaced, so tests can watch the thread and the
// failure path.
AppContext create_with(const std::function<AppContext()>& build);
inline constexpr std::size_t kCreationStackSize = 8 * 1024 * 1024;
}  // namespace detail

// A window of the application context, loading its page from the app's own scheme.
platform::WindowSpec window_spec(const WindowConfig& config);

}  // namespace glimmerfold::context
