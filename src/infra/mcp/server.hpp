#pragma once
// The agent tool server as the rest of the application sees it: make the running server match
// the settings, report its status, rotate its token. The server listens on the loopback
// addresses only, 127.0.0.1 and [::1], at the port of the settings, and serves the Model Context
// Protocol at "/mcp".

#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "guarded.hpp"
#include "infra/json/record_fields.hpp"
#include "infra/mcp/codes.hpp"

namespace glimmerfold {

// One started server: its cancellation and port, shared by the state and the serving task.
struct McpServerHandle {
  std::stop_source cancel;
  std::uint16_t port = 0;
  // Ready once the server has let its open requests finish, closed its connections and ended.
  std::shared_future<void> stopped;
  // kMcpIpv6Held while another program holds [::1] at the port; read and written with the
  // server slot held.
  std::optional<std::string> warning;
  // Tries [::1] again on the running server: the warning that still holds, or none once it is
  // served.
  std::function<std::optional<std::string>()> retry_ipv6;
};
}  // namespace glimmerfold

namespace glimmerfold::infra::config {
struct AppConfig;
struct McpConfig;
}  // namespace glimmerfold::infra::config

namespace glimmerfold::infra::mcp {

inline constexpr std::string_view kLogTarget = "glimmerfold_lib::infra::mcp";
inline constexpr std::string_view kTokenEmpty =
    "mcp token is empty; rotate a token first (mcp_rotate_token)";
inline constexpr std::string_view kPortZero =
    "mcp port 0 is not allowed; choose a port from 1 to 65535";

// What the server uses of the application's shared state, lent by the app layer. Every part
// outlives the servers started with it; their requests read the live settings.
struct McpState {
  Guarded<config::AppConfig>& live;
  // The running server, or null.
  Guarded<std::shared_ptr<McpServerHandle>>& server;
  // Why the last start failed; none once a server runs or none is wanted. Written while
  // `server` is held.
  Guarded<std::optional<McpStartFailure>>& start_error;
};

// Why the server that the settings enable did not start, or none: the server is as they ask.
using McpStartOutcome = std::optional<McpStartFailure>;

// The caller's thread. Copies the agent-server settings under the settings lock and releases
// it, then, holding the server slot: keeps a stored server that is enabled on the same port
// with a non-blank token; otherwise stops it (without waiting for it). An enabled server with a
// blank token then fails with kTokenEmpty; any other enabled one is started while the slot is
// held. A kept server whose [::1] another program held tries it again. A start that fails leaves
// the slot empty, so the next reconciliation tries again, is logged at Warn and is the status's
// "error" and "reason" until a server runs or none is wanted: it is the server's own state, the
// outcome here. Errors: the poisoned-lock text of the settings or of the slot (nothing was
// looked at or changed then; not logged here).
std::expected<McpStartOutcome, std::string> reconcile_mcp_server_outcome(const McpState& state);

// reconcile_mcp_server_outcome with a failed start's whole line as the error too.
std::expected<void, std::string> reconcile_mcp_server(const McpState& state);

// Binds 127.0.0.1:port before it returns, and [::1]:port when it can (a warning in the log and
// in the handle when another program holds it), then serves on threads of its own until the
// handle's stop token is cancelled. The cancellation closes the listeners before it returns; the
// requests being answered then finish in the background. Errors (not logged here): kTokenEmpty,
// kPortZero, "mcp bind 127.0.0.1:{} failed: {}".
std::expected<std::shared_ptr<McpServerHandle>, McpStartFailure> start_mcp_server(
    Guarded<config::AppConfig>& live, const config::McpConfig& settings);

// The settings' flag and port, whether a server is stored, whether the token is not empty (white
// space counts as set); and, when the last start failed and nothing has run since, `error`, its
// code (kMcpFailures), and `reason`, the system's words (empty when the code says it all). Both
// are left out of the answer otherwise. `warning`, one of kMcpWarnings, says what the running
// server cannot do; left out when there is nothing to say.
struct McpStatus {
  bool enabled = false;
  std::uint16_t port = 0;
  bool running = false;
  bool token_set = false;
  std::optional<std::string> error;
  std::optional<std::string> reason;
  std::optional<std::string> warning;
  bool operator==(const McpStatus&) const = default;
};

// The settings lock is held while the slot is looked at.
std::expected<McpStatus, std::string> mcp_status(const McpState& state);

// A new version-4 UUID stored as the token and saved with the settings, then a reconciliation.
// Errors: the poisoned-lock text, the settings-write text (the token stays in memory and no
// reconciliation runs), the reconciliation's text. The token is never logged.
std::expected<std::string, std::string> mcp_rotate_token(const McpState& state);

}  // namespace glimmerfold::infra::mcp

namespace glimmerfold::infra::json {

template <>
struct RecordInfo<mcp::McpStatus> {
  using R = mcp::McpStatus;
  static constexpr std::string_view kName = "McpStatus";
  static constexpr std::tuple kFields{
      field("enabled", &R::enabled).required_in_answers(),
      field("port", &R::port).required_in_answers(),
      field("running", &R::running).required_in_answers(),
      field("tokenSet", &R::token_set).required_in_answers(),
      field("error", &R::error).omitted_when_absent(),
      field("reason", &R::reason).omitted_when_absent(),
      field("warning", &R::warning).omitted_when_absent(),
  };
};

}  // namespace glimmerfold::infra::json
