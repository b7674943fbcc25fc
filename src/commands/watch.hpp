#pragma once
// The watch-folder command: which folders are watched and which of them run.

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "commands/answer.hpp"
#include "commands/command_args.hpp"

namespace glimmerfold::commands {

Answer watch_status_body(App& app, AppState& state, const NoArgs& args);

}  // namespace glimmerfold::commands
