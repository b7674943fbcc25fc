/*
 * Connects the command table to the vision engine module, which does the checking and installing.
 * The bodies pass it the live settings and the sources chosen by engine_sources, and installing
 * also passes the application's shell. An install outcome is then converted to the record shared
 * by the engine commands, while the two dialogs go straight to the common path picker.
 */
#include "commands/vision_engines.hpp"

#include "commands/app_state.hpp"
#include "infra/vision/engine_status.hpp"

namespace glimmerfold::commands::vision_engines {

// Designated initializers must follow the declaration order of EngineInstallResult, so reordering
// its fields means reordering these.
EngineInstallResult to_install_result(const infra::vision::InstallOutcome& outcome) {
  return {.ok = outcome.ok,
          .method = outcome.method,
          .path = outcome.path,
          .version = outcome.version,
          .code = outcome.code,
          .detail = outcome.detail};
}

// Hands out a reference in both cases, so sources lent by the application must outlive every use
// of the result.
const infra::vision::EngineSources& engine_sources(const App& app) {
  if (const auto* lent = app.services().vision_sources) return *lent;
  return infra::vision::built_in_engine_sources();
}

Answered<std::vector<infra::vision::EngineStatus>> check_vision_engines_body(App& app,
                                                                             AppState& state,
                                                                             const NoArgs&) {
  return infra::vision::check_vision_engines(state.app_config, engine_sources(app));
}

Answered<EngineInstallResult> install_vision_engine_body(App& app, AppState& state,
                                                         const InstallVisionEngineArgs& args) {
  auto outcome =
      infra::vision::install_engine(state.app_config, app.shell(), engine_sources(app), args.id);
  // Only a call that could not give an outcome becomes an error; an outcome with `ok` false goes
  // on as a normal answer with its code and detail.
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return to_install_result(*outcome);
}

Answered<std::string> pick_infer_path_dialog_body(App&, AppState& state, platform::Dialogs& dialogs,
                                                  const NoArgs&) {
  return pick_tool_path(dialogs, state.app_config, &config::AppConfig::infer_cmd_path);
}

Answered<std::string> pick_realesrgan_path_dialog_body(App&, AppState& state,
                                                       platform::Dialogs& dialogs, const NoArgs&) {
  return pick_tool_path(dialogs, state.app_config, &config::AppConfig::realesrgan_cmd_path);
}

}  // namespace glimmerfold::commands::vision_engines
