/*
 * Finds Ghostscript from the configured path, probes it and keeps the chosen path in the settings.
 * Check and install start alike: they copy the setting out under the lock, then resolve and probe
 * on that copy after the lock is released, so a slow probe does not hold up other users of the
 * settings. Check changes nothing, while install and the dialog both write the same setting.
 */
#include "commands/ghostscript.hpp"

#include <utility>

#include "infra/pdf/ghostscript.hpp"

namespace glimmerfold::commands::ghostscript {

std::expected<EngineVersionInfo, std::string> check_ghostscript_version(
    Guarded<config::AppConfig>& live) {
  auto configured = live.with([](config::AppConfig& s) { return s.ghostscript_cmd_path; });
  if (!configured) return std::unexpected(std::move(configured.error()));
  const auto gs = infra::pdf::resolve_ghostscript(std::string_view(*configured));
  // Finding no Ghostscript is a normal answer, a default-made record. The error side is left to a
  // settings lock that cannot be taken.
  if (!gs) return EngineVersionInfo{};
  return probed_version_info(*gs, infra::pdf::probe_ghostscript(*gs), "gs", kLogTarget);
}

std::expected<EngineInstallResult, std::string> install_ghostscript_engine(
    Guarded<config::AppConfig>& live) {
  auto configured = live.with([](config::AppConfig& s) { return s.ghostscript_cmd_path; });
  if (!configured) return std::unexpected(std::move(configured.error()));
  const auto gs = infra::pdf::resolve_ghostscript(std::string_view(*configured));
  if (!gs) return install_failed(kCodeDownloadRequired);
  // The path is stored before the probe runs, so a Ghostscript that is found but does not answer
  // stays in the settings. If storing fails, the command ends here and no probe is started.
  auto stored = store_ghostscript_path_setting(live, *gs);
  if (!stored) return std::unexpected(std::move(stored.error()));
  return ghostscript_install_ok(kMethodDiscovered, *stored);
}

std::expected<std::filesystem::path, std::string> store_ghostscript_path_setting(
    Guarded<config::AppConfig>& live, std::filesystem::path path) {
  // The member pointer tells the shared helper which setting to write;
  // pick_ghostscript_path_dialog passes the same one.
  return store_tool_path_setting(live, &config::AppConfig::ghostscript_cmd_path, std::move(path));
}

EngineInstallResult ghostscript_install_ok(std::string_view method,
                                           const std::filesystem::path& gs) {
  return install_succeeded(method, gs, infra::pdf::probe_ghostscript(gs));
}

std::expected<std::string, std::string> pick_ghostscript_path_dialog(
    platform::Dialogs& dialogs, Guarded<config::AppConfig>& live) {
  return pick_tool_path(dialogs, live, &config::AppConfig::ghostscript_cmd_path);
}

Answered<EngineVersionInfo> check_ghostscript_version_body(App&, AppState& state, const NoArgs&) {
  return check_ghostscript_version(state.app_config);
}

Answered<EngineInstallResult> install_ghostscript_engine_body(App&, AppState& state,
                                                              const NoArgs&) {
  return install_ghostscript_engine(state.app_config);
}

Answered<std::string> pick_ghostscript_path_dialog_body(App&, AppState& state,
                                                        platform::Dialogs& dialogs, const NoArgs&) {
  return pick_ghostscript_path_dialog(dialogs, state.app_config);
}

}  // namespace glimmerfold::commands::ghostscript
