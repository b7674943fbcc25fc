/*
 * Opens URLs and files with the desktop's default program and shows files in the file manager.
 * Paths are first turned into file URIs, which go either to GIO's launcher or to the file
 * manager's bus call. When that call fails, reveal() falls back to opening the parent folders
 * through open_path().
 */
#include "platform/gtk/opener.hpp"

#include <fmt/format.h>
#include <gio/gio.h>

#include <algorithm>
#include <memory>

#include "log.hpp"

namespace glimmerfold::platform::gtk {
namespace {

namespace fs = std::filesystem;

// Bounds how long reveal() blocks on the file manager's answer before it turns to the folders.
constexpr int kFileManagerTimeoutMs = 5000;

auto logger() {
  return log::get("glimmerfold_lib::platform::gtk");
}

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GString = std::unique_ptr<char, GFreeDeleter>;

std::string take_error(GError* error, std::string_view fallback) {
  std::string text = error && error->message ? error->message : std::string(fallback);
  g_clear_error(&error);
  return text;
}

std::expected<std::string, std::string> file_uri(const fs::path& path) {
  GError* error = nullptr;
  GString uri(g_filename_to_uri(path.c_str(), nullptr, &error));
  if (!uri) return std::unexpected(take_error(error, "not an absolute path"));
  return std::string(uri.get());
}

std::expected<void, std::string> launch_default(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  return std::unexpected(
      fmt::format("failed to open {}: {}", uri, take_error(error, "no program for it")));
}

// The file manager's own call: each item shown selected in its folder.
std::expected<void, std::string> show_items(const std::vector<std::string>& uris) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return std::unexpected(take_error(error, "no session bus"));
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  for (const auto& uri : uris) g_variant_builder_add(&items, "s", uri.c_str());
  // The call consumes the argument tuple and the builder's contents, so only the answer needs an
  // unref. A timeout or an error reply also gives null.
  GVariant* answer = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &items, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kFileManagerTimeoutMs, nullptr, &error);
  g_object_unref(bus);
  if (!answer) return std::unexpected(take_error(error, "no answer"));
  g_variant_unref(answer);
  return {};
}

}  // namespace

std::expected<void, std::string> GioOpener::open_url(std::string_view url) {
  return launch_default(std::string(url));
}

std::expected<void, std::string> GioOpener::open_path(const fs::path& path) {
  auto uri = file_uri(path);
  if (!uri)
    return std::unexpected(fmt::format("failed to open {}: {}", path.string(), uri.error()));
  return launch_default(*uri);
}

std::expected<void, std::string> GioOpener::reveal(const std::vector<fs::path>& paths) {
  std::vector<std::string> uris;
  // All paths are converted before anything is shown, so a single one that cannot be converted
  // fails the whole request with nothing opened.
  for (const auto& path : paths) {
    auto uri = file_uri(path);
    if (!uri)
      return std::unexpected(fmt::format("failed to show {}: {}", path.string(), uri.error()));
    uris.push_back(std::move(*uri));
  }
  auto shown = show_items(uris);
  if (shown) return {};
  logger()->debug("file manager did not show the items ({}); opening their folders", shown.error());
  // Without a file manager service, each distinct folder is opened instead.
  std::vector<fs::path> folders;
  // Keeps the order in which folders are first met: /a/x, /a/y and /b/z give /a, then /b.
  for (const auto& path : paths)
    if (auto folder = path.parent_path(); std::ranges::find(folders, folder) == folders.end())
      folders.push_back(folder);
  // Stops at the first folder that fails to open; those launched before it are not undone.
  for (const auto& folder : folders)
    if (auto opened = open_path(folder); !opened) return opened;
  return {};
}

GioOpener& desktop_opener() {
  static GioOpener opener;
  return opener;
}

}  // namespace glimmerfold::platform::gtk
