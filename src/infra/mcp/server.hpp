#pragma once
// The agent tool server as the rest of the application sees it: make the running server match
// the settings, report its status, rotate its token. This version carries no server yet: a
// server that the settings ask for is refused with kServerNotAvailable, never pretended.

#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <string>
#include <string_view>

namespace glimmerfold {
class App;
struct AppState;

// One started server: its cancellation and port, shared by the state and the serving task.
struct McpServerHandle {
  std::stop_source cancel;
  std::uint16_t port = 0;
};
}  // namespace glimmerfold

namespace glimmerfold::infra::mcp {

inline constexpr std::string_view kLogTarget = "glimmerfold_lib::infra::mcp";
inline constexpr std::string_view kTokenEmpty =
    "mcp token is empty; rotate a token first (mcp_rotate_token)";
inline constexpr std::string_view kServerNotAvailable =
    "the agent tool server is not available in this version";
inline constexpr std::string_view kStateNotRegistered = "the application state is not registered";

// The caller's thread. Copies the agent-server settings under the settings lock and releases
// it, then, holding the server slot: keeps a stored server that is enabled on the same port
// with a non-blank token; otherwise stops it. An enabled server with a blank token then fails
// with kTokenEmpty, any other enabled one with kServerNotAvailable.
std::expected<void, std::string> reconcile_mcp_server(App& app);

// {"enabled", "port", "running", "tokenSet"}: the settings' flag and port, whether a server is
// stored, whether the token is not empty (white space counts as set). The settings lock is
// held while the slot is looked at.
std::expected<nlohmann::ordered_json, std::string> mcp_status(AppState& state);

// A new version-4 UUID stored as the token and saved with the settings, then a reconciliation.
// Errors: the poisoned-lock text, the settings-write text (the token stays in memory and no
// reconciliation runs), the reconciliation's text. The token is never logged.
std::expected<std::string, std::string> mcp_rotate_token(App& app, AppState& state);

}  // namespace glimmerfold::infra::mcp
