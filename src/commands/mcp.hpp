#pragma once
// The agent tool server's commands: its status, and a new token (the server restarts with it).

#include "commands/answer.hpp"
#include "commands/app.hpp"
#include "commands/app_state.hpp"
#include "commands/command_args.hpp"

namespace glimmerfold::commands {

Answer mcp_status_body(App& app, AppState& state, const NoArgs& args);
Answer mcp_rotate_token_body(App& app, AppState& state, const NoArgs& args);

}  // namespace glimmerfold::commands
