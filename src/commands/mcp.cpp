#include "commands/mcp.hpp"

#include "commands/service_state.hpp"
#include "infra/mcp/server.hpp"

namespace glimmerfold::commands {

Answer mcp_status_body(App&, AppState& state, const NoArgs&) {
  return infra::mcp::mcp_status(mcp_state(state));
}

Answer mcp_rotate_token_body(App&, AppState& state, const NoArgs&) {
  return answer_with(infra::mcp::mcp_rotate_token(mcp_state(state)), as_text);
}

}  // namespace glimmerfold::commands
