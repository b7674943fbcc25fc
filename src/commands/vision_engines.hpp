#pragma once
// The vision engines' commands: the status of both engines, the installation of one, and the
// dialogs that pick an engine's executable. Every body runs on a worker.

#include "app.hpp"
#include "commands/engines.hpp"
#include "dispatch.hpp"
#include "infra/vision/engine_install.hpp"
#include "infra/vision/engine_sources.hpp"

namespace glimmerfold::commands::vision_engines {

// The install outcome as the engine commands' result record.
EngineInstallResult to_install_result(const infra::vision::InstallOutcome& outcome);

// The process's engine sources: the application's when it lends some, else the build's.
const infra::vision::EngineSources& engine_sources(const App& app);

// [Real-ESRGAN status, inference program status].
Answer check_vision_engines_body(App& app, const TakenArgs& args);
// The install result record for the argument "id".
Answer install_vision_engine_body(App& app, const TakenArgs& args);
// The field's text after the dialog (the previous value when the user cancelled).
Answer pick_infer_path_dialog_body(App& app, const TakenArgs& args);
Answer pick_realesrgan_path_dialog_body(App& app, const TakenArgs& args);

}  // namespace glimmerfold::commands::vision_engines
