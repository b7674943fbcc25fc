#pragma once
// The watch-folder command: which folders are watched and which of them run.

#include "commands/answer.hpp"
#include "commands/app.hpp"
#include "commands/app_state.hpp"
#include "commands/command_args.hpp"
#include "infra/watcher/service.hpp"

namespace glimmerfold::commands {

Answered<std::vector<infra::watcher::WatchStatusEntry>> watch_status_body(App& app, AppState& state,
                                                                          const NoArgs& args);

}  // namespace glimmerfold::commands
