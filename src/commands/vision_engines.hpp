#pragma once
// The vision engines' commands: the status of both engines, the installation of one, and the
// dialogs that pick an engine's executable. Every body runs on a worker.

#include <string>
#include <vector>

#include "commands/answer.hpp"
#include "commands/app.hpp"
#include "commands/app_state.hpp"
#include "commands/command_args.hpp"
#include "commands/engines.hpp"
#include "infra/vision/engine_install.hpp"
#include "infra/vision/engine_sources.hpp"
#include "infra/vision/engine_status.hpp"

namespace glimmerfold::commands::vision_engines {

// The install outcome as the engine commands' result record.
EngineInstallResult to_install_result(const infra::vision::InstallOutcome& outcome);

// The process's engine sources: the application's when it lends some, else the build's.
const infra::vision::EngineSources& engine_sources(const App& app);

struct InstallVisionEngineArgs {
  std::string id;
};

// [Real-ESRGAN status, inference program status].
Answered<std::vector<infra::vision::EngineStatus>> check_vision_engines_body(App& app,
                                                                             AppState& state,
                                                                             const NoArgs& args);
// The install result record for the engine `id`.
Answered<EngineInstallResult> install_vision_engine_body(App& app, AppState& state,
                                                         const InstallVisionEngineArgs& args);
// The field's text after the dialog (the previous value when the user cancelled).
Answered<std::string> pick_infer_path_dialog_body(App& app, AppState& state,
                                                  platform::Dialogs& dialogs, const NoArgs& args);
Answered<std::string> pick_realesrgan_path_dialog_body(App& app, AppState& state,
                                                       platform::Dialogs& dialogs,
                                                       const NoArgs& args);

}  // namespace glimmerfold::commands::vision_engines

namespace glimmerfold::infra::json {

template <>
struct RecordInfo<commands::vision_engines::InstallVisionEngineArgs> {
  static constexpr std::string_view kName = "InstallVisionEngineArgs";
  static constexpr std::tuple kFields{
      field("id", &commands::vision_engines::InstallVisionEngineArgs::id)};
};

}  // namespace glimmerfold::infra::json
