/*
 * Shapes the outcomes of tool probes and installations into answer records, and writes a tool's
 * path into the live settings. The record builders touch no shared state: they take a probe's
 * result as an argument and run nothing themselves. Both setting writers go through
 * change_and_save, and the member pointer they are given decides which tool's path changes.
 */
#include "commands/engines.hpp"

#include <utility>

#include "commands/dialog_pick.hpp"
#include "infra/config/settings_store.hpp"
#include "log.hpp"
#include "platform/text.hpp"

namespace glimmerfold::commands {

EngineInstallResult install_failed(std::string_view code) {
  return {.ok = false,
          .method = {},
          .path = std::nullopt,
          .version = std::nullopt,
          .code = std::string(code),
          .detail = std::nullopt};
}

// A failed probe does not fail the installation: ok stays true with the path set, the version is
// absent and the probe's error text is dropped.
EngineInstallResult install_succeeded(std::string_view method, const std::filesystem::path& tool,
                                      std::expected<std::string, std::string> version) {
  return {.ok = true,
          .method = std::string(method),
          .path = platform::path_display(tool),
          .version = version ? std::optional(std::move(*version)) : std::nullopt,
          .code = std::nullopt,
          .detail = std::nullopt};
}

EngineVersionInfo probed_version_info(const std::filesystem::path& tool,
                                      std::expected<std::string, std::string> version,
                                      std::string_view program, std::string_view log_target) {
  std::string shown = platform::path_display(tool);
  if (!version) {
    // Logged before the return below, which moves `shown` into the answer.
    log::get(log_target)->warn("{} -v failed for {}: {}", program, shown, version.error());
    return {.found = false, .version = std::nullopt, .path = std::move(shown), .bundled = {}};
  }
  return {.found = true, .version = std::move(*version), .path = std::move(shown), .bundled = {}};
}

std::expected<std::filesystem::path, std::string> store_tool_path_setting(
    Guarded<config::AppConfig>& live, ToolPathField field, std::filesystem::path path) {
  auto saved = config::change_and_save(
      live, [&](config::AppConfig& settings) { settings.*field = platform::path_display(path); });
  if (!saved) return std::unexpected(std::move(saved.error()));
  // The caller gets the path it passed in, not the display text that was stored.
  return path;
}

std::expected<std::string, std::string> pick_tool_path(platform::Dialogs& dialogs,
                                                       Guarded<config::AppConfig>& live,
                                                       ToolPathField field) {
  auto chosen = dialog_pick::pick_file_path(dialogs);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  // Runs on this worker under the settings lock; the dialog is closed by now. A cancelled
  // dialog writes nothing.
  if (!*chosen) return live.with([&](config::AppConfig& settings) { return settings.*field; });
  // The dialog has been answered before the lock is taken, so a user who leaves it open does not
  // block other users of the settings. The lambda returns the field after the assignment, so the
  // answer is the stored display text rather than the dialog's raw path.
  return config::change_and_save(live, [&](config::AppConfig& settings) {
    settings.*field = platform::path_display(std::filesystem::path(**chosen));
    return settings.*field;
  });
}

}  // namespace glimmerfold::commands
