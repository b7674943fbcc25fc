#pragma once
// The engine commands of the vips tool: check that it answers, install it (find it, or unpack
// the archive that ships with the application) and pick it by dialog.

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "commands/answer.hpp"
#include "commands/app.hpp"
#include "commands/app_state.hpp"
#include "commands/command_args.hpp"
#include "commands/engines.hpp"
#include "infra/vips/resolve.hpp"

namespace glimmerfold::commands::vips {

inline constexpr std::string_view kLogTarget = "glimmerfold_lib::commands::vips";

// Where vips is looked for and unpacked in this process: the data folder (none when it cannot
// be resolved) and the installed resources.
infra::vips::VipsLocations vips_locations(const App& app);

// Resolves vips as the pipeline does (which may unpack the archive) on a copy of the settings
// and asks it for its version; a failed probe is logged and answered with found false and the
// path. Error: the poisoned-lock text.
std::expected<EngineVersionInfo, std::string> check_vips_version(
    Guarded<config::AppConfig>& live, const infra::vips::VipsLocations& where);

// Resolves vips ("discovered"), else unpacks the archive once more ("bundled"), stores the path
// in the settings and probes it; "bundle_missing" without touching the settings when there is
// no vips. Errors: the poisoned-lock text, the settings-write text.
std::expected<EngineInstallResult, std::string> install_vips_engine(
    Guarded<config::AppConfig>& live, const infra::vips::VipsLocations& where);

// ok true with `method` and the path; the version when the probe answers.
EngineInstallResult vips_install_ok(std::string_view method, const std::filesystem::path& vips);

// Worker thread: an open-file dialog whose choice becomes `libvips_cmd_path`; answers the field.
std::expected<std::string, std::string> pick_vips_path_dialog(platform::Dialogs& dialogs,
                                                              Guarded<config::AppConfig>& live);

// The command table's bodies.
Answered<EngineVersionInfo> check_vips_version_body(App& app, AppState& state, const NoArgs& args);
Answered<EngineInstallResult> install_vips_engine_body(App& app, AppState& state,
                                                       const NoArgs& args);
Answered<std::string> pick_vips_path_dialog_body(App& app, AppState& state,
                                                 platform::Dialogs& dialogs, const NoArgs& args);

}  // namespace glimmerfold::commands::vips
