/*
 * Lends the agent tool server and the folder watcher the parts of the shared state they work on,
 * and forwards calls to them. The functions that take the App hold the state in a local pointer
 * during the call, so what the lent view refers to stays alive. With no state registered, the
 * reconciling calls answer an error, while the rewatching one returns silently.
 */
#include "commands/service_state.hpp"

#include "log.hpp"

namespace glimmerfold {

infra::mcp::McpState mcp_state(AppState& state) {
  return {state.app_config, state.mcp_server, state.mcp_start_error};
}

// The pointer to the settings uses shared_ptr's aliasing constructor: it points at a member but
// counts as an owner of the whole AppState.
infra::watcher::WatchState watch_state(const std::shared_ptr<AppState>& state) {
  // Shares the state's ownership: the service's loop keeps it weakly, as the whole state.
  return {std::shared_ptr<Guarded<infra::config::AppConfig>>(state, &state->app_config),
          state->watcher_handle, state->conversion_queue.shared_map};
}

std::expected<void, std::string> reconcile_mcp_server(App& app) {
  auto state = app.state();
  if (!state) return std::unexpected(std::string(kStateNotRegistered));
  return infra::mcp::reconcile_mcp_server(mcp_state(*state));
}

std::expected<infra::mcp::McpStartOutcome, std::string> reconcile_mcp_server_outcome(App& app) {
  auto state = app.state();
  if (!state) return std::unexpected(std::string(kStateNotRegistered));
  return infra::mcp::reconcile_mcp_server_outcome(mcp_state(*state));
}

void rewatch_returned_folders(App& app) {
  const auto& services = app.services().watch;
  auto state = app.state();
  if (!services || !state) return;
  if (auto rewatched = infra::watcher::rewatch_returned_folders(watch_state(state), services);
      !rewatched)
    log::get(infra::watcher::kLogTarget)
        ->error("watch folders could not be looked at again: {}", rewatched.error());
}

}  // namespace glimmerfold
