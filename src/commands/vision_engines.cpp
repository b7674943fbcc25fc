#include "commands/vision_engines.hpp"

#include "commands/app_state.hpp"
#include "infra/vision/engine_status.hpp"

namespace glimmerfold::commands::vision_engines {

EngineInstallResult to_install_result(const infra::vision::InstallOutcome& outcome) {
  return {.ok = outcome.ok,
          .method = outcome.method,
          .path = outcome.path,
          .version = outcome.version,
          .code = outcome.code,
          .detail = outcome.detail};
}

const infra::vision::EngineSources& engine_sources(const App& app) {
  if (const auto* lent = app.services().vision_sources) return *lent;
  return infra::vision::built_in_engine_sources();
}

Answer check_vision_engines_body(App& app, AppState& state, const NoArgs&) {
  auto statuses = infra::vision::check_vision_engines(state.app_config, engine_sources(app));
  if (!statuses) return std::unexpected(std::move(statuses.error()));
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& status : *statuses) list.push_back(infra::vision::to_json(status));
  return list;
}

Answer install_vision_engine_body(App& app, AppState& state, const InstallVisionEngineArgs& args) {
  auto outcome =
      infra::vision::install_engine(state.app_config, app.shell(), engine_sources(app), args.id);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return to_json(to_install_result(*outcome));
}

Answer pick_infer_path_dialog_body(App&, AppState& state, platform::Dialogs& dialogs,
                                   const NoArgs&) {
  auto value = pick_tool_path(dialogs, state.app_config, &config::AppConfig::infer_cmd_path);
  if (!value) return std::unexpected(std::move(value.error()));
  return nlohmann::ordered_json(*value);
}

Answer pick_realesrgan_path_dialog_body(App&, AppState& state, platform::Dialogs& dialogs,
                                        const NoArgs&) {
  auto value = pick_tool_path(dialogs, state.app_config, &config::AppConfig::realesrgan_cmd_path);
  if (!value) return std::unexpected(std::move(value.error()));
  return nlohmann::ordered_json(*value);
}

}  // namespace glimmerfold::commands::vision_engines
