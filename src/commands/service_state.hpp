#pragma once
// What the agent tool server and the watch-folder service are lent of the shared state: each
// gets the parts it uses, so neither knows the application.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "commands/app.hpp"
#include "commands/app_state.hpp"
#include "infra/mcp/server.hpp"
#include "infra/watcher/service.hpp"

namespace glimmerfold {

inline constexpr std::string_view kStateNotRegistered = "the application state is not registered";

// The settings and the server slot of `state`; valid while `state` lives.
infra::mcp::McpState mcp_state(AppState& state);

// The settings (owned with `state`), the watcher slot and the queue's help-text cache.
infra::watcher::WatchState watch_state(const std::shared_ptr<AppState>& state);

// The caller's thread: reconcile_mcp_server on the registered state. Errors: kStateNotRegistered
// before set-up registered one, and those of the reconciliation.
std::expected<void, std::string> reconcile_mcp_server(App& app);
// The same with a failed start as the outcome (reconcile_mcp_server_outcome).
std::expected<infra::mcp::McpStartOutcome, std::string> reconcile_mcp_server_outcome(App& app);

// Any thread, as a batch starts: watches again the watch folders that were missing and are
// back (rewatch_returned_folders). Nothing in a process without the service or a state; a
// failure is logged, never the batch's.
void rewatch_returned_folders(App& app);

}  // namespace glimmerfold
