#include "commands/mcp.hpp"

#include "infra/mcp/server.hpp"

namespace glimmerfold::commands {

Answer mcp_status_body(App&, AppState& state, const NoArgs&) {
  return infra::mcp::mcp_status(state);
}

Answer mcp_rotate_token_body(App& app, AppState& state, const NoArgs&) {
  return answer_with(infra::mcp::mcp_rotate_token(app, state), as_text);
}

}  // namespace glimmerfold::commands
