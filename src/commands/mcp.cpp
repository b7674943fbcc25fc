/*
 * Both commands fetch the server's state from the shared AppState through mcp_state and leave the
 * answer to the infra layer.
 */
#include "commands/mcp.hpp"

#include "commands/service_state.hpp"
#include "infra/mcp/server.hpp"

namespace glimmerfold::commands {

Answered<infra::mcp::McpStatus> mcp_status_body(App&, AppState& state, const NoArgs&) {
  return infra::mcp::mcp_status(mcp_state(state));
}

Answered<std::string> mcp_rotate_token_body(App&, AppState& state, const NoArgs&) {
  return infra::mcp::mcp_rotate_token(mcp_state(state));
}

}  // namespace glimmerfold::commands
