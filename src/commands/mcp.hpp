#pragma once
// The agent tool server's commands: its status, and a new token (the server restarts with it).

#include "commands/answer.hpp"
#include "commands/app.hpp"
#include "commands/app_state.hpp"
#include "commands/command_args.hpp"
#include "infra/mcp/server.hpp"

namespace glimmerfold::commands {

Answered<infra::mcp::McpStatus> mcp_status_body(App& app, AppState& state, const NoArgs& args);
Answered<std::string> mcp_rotate_token_body(App& app, AppState& state, const NoArgs& args);

}  // namespace glimmerfold::commands
