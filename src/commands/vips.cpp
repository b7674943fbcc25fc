/*
 * Finds the vips program, reports its version and records its path in the settings. Checking and
 * installing both work on a copy of the settings, so the search and the probe run without the
 * settings lock held by these functions. Of the two, only installing changes the settings: it
 * searches, unpacks if that found nothing, saves the path and then probes it. The command bodies
 * supply the live settings and this process's locations.
 */
#include "commands/vips.hpp"

#include <fmt/format.h>

#include <utility>

#include "infra/config/data_dir.hpp"
#include "infra/config/settings_store.hpp"
#include "infra/vips/probes.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

namespace glimmerfold::commands::vips {
namespace {

// Runs on the caller's thread; the settings lock is held only while the copy is made.
std::expected<config::AppConfig, std::string> settings_copy(Guarded<config::AppConfig>& live) {
  return live.with([](config::AppConfig& settings) { return settings; });
}

}  // namespace

infra::vips::VipsLocations vips_locations(const App& app) {
  infra::vips::VipsLocations where;
  // A data folder that cannot be resolved is no error here: the field keeps its default and the
  // resource folder is still filled in.
  if (auto dir = infra::config::data_dir()) where.data_dir = std::move(*dir);
  where.resource_dir = app.services().resource_dir;
  return where;
}

std::expected<EngineVersionInfo, std::string> check_vips_version(
    Guarded<config::AppConfig>& live, const infra::vips::VipsLocations& where) {
  auto settings = settings_copy(live);
  if (!settings) return std::unexpected(std::move(settings.error()));
  const auto vips = infra::vips::resolve_vips(*settings, where);
  // When no vips is found, this record keeps its defaults apart from `bundled`, and the call still
  // succeeds: a missing tool is an answer, not an error.
  EngineVersionInfo info;
  if (vips)
    info = probed_version_info(*vips, infra::vips::probe_vips_version(*vips), "vips", kLogTarget);
  // The interface offers the one-click install only where there is an archive to unpack.
  info.bundled = infra::vips::find_resource_archive(where).has_value();
  return info;
}

std::expected<EngineInstallResult, std::string> install_vips_engine(
    Guarded<config::AppConfig>& live, const infra::vips::VipsLocations& where) {
  auto settings = settings_copy(live);
  if (!settings) return std::unexpected(std::move(settings.error()));
  // Tells the interface how the path was obtained; it changes only when the search comes back
  // empty, just before unpacking is tried.
  std::string_view method = kMethodDiscovered;
  auto vips = infra::vips::resolve_vips(*settings, where);
  if (!vips) {
    method = kMethodBundled;
    vips = infra::vips::ensure_resource_vips(where);
  }
  if (!vips) return install_failed(kCodeBundleMissing);
  // Saved before the version is probed, so a vips that does not answer still stays in the
  // settings. The result is built from what the store returned, not from the path found above.
  auto stored = infra::config::save_vips_path_setting(live, *vips);
  if (!stored) return std::unexpected(std::move(stored.error()));
  return vips_install_ok(method, *stored);
}

EngineInstallResult vips_install_ok(std::string_view method, const std::filesystem::path& vips) {
  return install_succeeded(method, vips, infra::vips::probe_vips_version(vips));
}

std::expected<std::string, std::string> pick_vips_path_dialog(platform::Dialogs& dialogs,
                                                              Guarded<config::AppConfig>& live) {
  // The member pointer tells the shared picker which settings field to fill.
  return pick_tool_path(dialogs, live, &config::AppConfig::libvips_cmd_path);
}

Answered<EngineVersionInfo> check_vips_version_body(App& app, AppState& state, const NoArgs&) {
  return check_vips_version(state.app_config, vips_locations(app));
}

Answered<EngineInstallResult> install_vips_engine_body(App& app, AppState& state, const NoArgs&) {
  return install_vips_engine(state.app_config, vips_locations(app));
}

Answered<std::string> pick_vips_path_dialog_body(App&, AppState& state, platform::Dialogs& dialogs,
                                                 const NoArgs&) {
  return pick_vips_path_dialog(dialogs, state.app_config);
}

}  // namespace glimmerfold::commands::vips
