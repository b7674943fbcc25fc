#pragma once
// The engine commands of Ghostscript: check that it answers, install it (find it on the machine;
// nothing is downloaded) and pick it by dialog.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "commands/answer.hpp"
#include "commands/app.hpp"
#include "commands/app_state.hpp"
#include "commands/command_args.hpp"
#include "commands/engines.hpp"

namespace glimmerfold::commands::ghostscript {

inline constexpr std::string_view kLogTarget = "glimmerfold_lib::commands::ghostscript";

// Resolves Ghostscript as the pipeline does on a copy of the settings and probes it; a failed
// probe is logged and answered with found false and the path. Error: the poisoned-lock text.
std::expected<EngineVersionInfo, std::string> check_ghostscript_version(
    Guarded<config::AppConfig>& live);

// Resolves Ghostscript ("discovered"), stores the path in the settings and probes it;
// "download_required" without touching the settings when there is none. Errors: the
// poisoned-lock text, the settings-write text.
std::expected<EngineInstallResult, std::string> install_ghostscript_engine(
    Guarded<config::AppConfig>& live);

// Sets `ghostscript_cmd_path` and saves the settings under their lock.
std::expected<std::filesystem::path, std::string> store_ghostscript_path_setting(
    Guarded<config::AppConfig>& live, std::filesystem::path path);

// ok true with `method` and the path; the version when the probe answers.
EngineInstallResult ghostscript_install_ok(std::string_view method,
                                           const std::filesystem::path& gs);

// Worker thread: an open-file dialog whose choice becomes `ghostscript_cmd_path`.
std::expected<std::string, std::string> pick_ghostscript_path_dialog(
    platform::Dialogs& dialogs, Guarded<config::AppConfig>& live);

// The command table's bodies.
Answered<EngineVersionInfo> check_ghostscript_version_body(App& app, AppState& state,
                                                           const NoArgs& args);
Answered<EngineInstallResult> install_ghostscript_engine_body(App& app, AppState& state,
                                                              const NoArgs& args);
Answered<std::string> pick_ghostscript_path_dialog_body(App& app, AppState& state,
                                                        platform::Dialogs& dialogs,
                                                        const NoArgs& args);

}  // namespace glimmerfold::commands::ghostscript
