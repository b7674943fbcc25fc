#include "infra/mcp/server.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include "infra/config/settings_store.hpp"
#include "infra/mcp/http_server.hpp"
#include "infra/mcp/transport.hpp"
#include "infra/work/uuid.hpp"
#include "log.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::mcp {
namespace {

// Blank: nothing but white space, Unicode's whole set (a hand-edited settings file may hold a
// no-break or ideographic space).
bool is_blank(std::string_view text) {
  return platform::trim_unicode_space(text).empty();
}

// One server's parts, shared by the start and its serving thread.
struct Running {
  Running(Guarded<config::AppConfig>& live, std::optional<std::vector<std::string>> allowed_tools)
      : service(live, std::move(allowed_tools)), http(service.routes()) {}
  StreamableHttpService service;  // declared first: outlives the HTTP server's handlers
  McpHttpServer http;
  std::promise<void> stopped;
  // Closes the listeners as the stop is asked for, on the asking thread, so that a new server
  // can bind the port at once; the rest of the stop happens in the background.
  std::optional<std::stop_callback<std::function<void()>>> on_stop;
};

// Serves until the stop token is cancelled, then waits for the requests being answered and
// for the connections to close.
void run_mcp_server(std::shared_ptr<Running> run, std::stop_token stop, std::uint16_t port) {
  {
    std::mutex mutex;
    std::condition_variable_any cancelled;
    std::unique_lock lock(mutex);
    cancelled.wait(lock, stop, [] { return false; });
  }
  run->http.stop();
  log::get(kLogTarget)->info("mcp server stopped (127.0.0.1:{})", port);
  run->stopped.set_value();
}

// Binds [::1] at the port on `http`: kMcpIpv6Held while another program holds it, none once it
// is served or when this machine has no IPv6 loopback. A `retry` logs only a change.
std::optional<std::string> serve_ipv6(McpHttpServer& http, std::uint16_t port, bool retry) {
  auto logger = log::get(kLogTarget);
  const auto v6 = http.bind_ipv6_loopback();
  if (!v6) {
    if (retry) logger->info("mcp server listening on [::1]:{}/mcp", port);
    return std::nullopt;
  }
  if (*v6 == std::errc::address_not_available || *v6 == std::errc::address_family_not_supported) {
    if (!retry)
      logger->info("mcp: no IPv6 loopback for [::1]:{} ({}); serving 127.0.0.1:{} only", port,
                   v6->message(), port);
    return std::nullopt;
  }
  if (!retry)
    logger->warn("mcp bind [::1]:{} failed: {}; serving 127.0.0.1:{} only", port, v6->message(),
                 port);
  return std::string(kMcpIpv6Held);
}

}  // namespace

std::expected<std::shared_ptr<McpServerHandle>, McpStartFailure> start_mcp_server(
    Guarded<config::AppConfig>& live, const config::McpConfig& settings) {
  const auto failure = [](std::string_view code, std::string reason, std::string message) {
    return std::unexpected(
        McpStartFailure{std::string(code), std::move(reason), std::move(message)});
  };
  if (is_blank(settings.token)) return failure(kMcpTokenMissing, "", std::string(kTokenEmpty));
  // Port 0 would listen on a port that no status shows.
  if (settings.port == 0) return failure(kMcpPortZero, "", std::string(kPortZero));
  auto logger = log::get(kLogTarget);
  auto run = std::make_shared<Running>(live, settings.allowed_tools);
  if (!run->http.bind_loopback(settings.port)) {
    const int code = errno;
    std::string reason =
        code ? std::system_category().message(code) : std::string("the address cannot be bound");
    std::string message = fmt::format("mcp bind 127.0.0.1:{} failed: {}", settings.port, reason);
    return failure(code == EADDRINUSE ? kMcpPortInUse : kMcpBindFailed, std::move(reason),
                   std::move(message));
  }
  // The IPv6 loopback too, so that no other program can answer an agent that reaches
  // "localhost" there; without it the server still serves 127.0.0.1.
  auto handle = std::make_shared<McpServerHandle>();
  handle->warning = serve_ipv6(run->http, settings.port, false);
  run->http.start();
  logger->info("mcp server listening on 127.0.0.1:{}/mcp", settings.port);

  handle->retry_ipv6 = [weak = std::weak_ptr<Running>(run), port = settings.port] {
    const auto kept = weak.lock();
    return kept ? serve_ipv6(kept->http, port, true) : std::optional<std::string>();
  };
  handle->port = settings.port;
  handle->stopped = run->stopped.get_future().share();
  run->on_stop.emplace(handle->cancel.get_token(), [http = &run->http] { http->begin_stop(); });
  std::thread(run_mcp_server, run, handle->cancel.get_token(), settings.port).detach();
  return handle;
}

std::expected<McpStartOutcome, std::string> reconcile_mcp_server_outcome(const McpState& state) {
  auto wanted = state.live.with([](const config::AppConfig& c) { return c.mcp; });
  if (!wanted) return std::unexpected(wanted.error());
  const bool blank = is_blank(wanted->token);

  // Settings lock released; the slot stays locked through the decision, so two
  // reconciliations never interleave.
  auto note = [&](std::optional<McpStartFailure> failure) {
    (void)state.start_error.with(
        [&](std::optional<McpStartFailure>& slot) { slot = std::move(failure); });
  };
  return state.server.with([&](std::shared_ptr<McpServerHandle>& running) -> McpStartOutcome {
    if (running && wanted->enabled && running->port == wanted->port && !blank) {
      // [::1] held by another program when the server started: tried again at every save.
      if (running->warning && running->retry_ipv6) running->warning = running->retry_ipv6();
      return {};
    }
    auto logger = log::get(kLogTarget);
    if (running) {
      logger->info("mcp: stopping server (port {})", running->port);
      running->cancel.request_stop();
      running.reset();
    }
    if (!wanted->enabled) {
      note(std::nullopt);
      return {};
    }
    auto started = start_mcp_server(state.live, *wanted);
    if (!started) {
      // Said where the server is shown (its status) and tried again by the next
      // reconciliation; the settings that asked for it stay as they are.
      logger->warn("{}", started.error().message);
      note(started.error());
      return std::move(started.error());
    }
    note(std::nullopt);
    running = std::move(*started);
    return {};
  });
}

std::expected<void, std::string> reconcile_mcp_server(const McpState& state) {
  auto outcome = reconcile_mcp_server_outcome(state);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  if (*outcome) return std::unexpected(std::move((*outcome)->message));
  return {};
}

std::expected<McpStatus, std::string> mcp_status(const McpState& state) {
  using Status = std::expected<McpStatus, std::string>;
  auto status = state.live.with([&](const config::AppConfig& c) -> Status {
    // Settings lock first, then the slot, released first.
    std::optional<McpStartFailure> failure;
    std::optional<std::string> warning;
    auto running = state.server.with([&](const auto& handle) {
      if (auto noted = state.start_error.with([](const auto& e) { return e; })) failure = *noted;
      if (handle) warning = handle->warning;
      return handle != nullptr;
    });
    if (!running) return std::unexpected(running.error());
    return McpStatus{.enabled = c.mcp.enabled,
                     .port = c.mcp.port,
                     .running = *running,
                     .token_set = !c.mcp.token.empty(),
                     .error = failure ? std::optional(failure->code) : std::nullopt,
                     .reason = failure ? std::optional(failure->reason) : std::nullopt,
                     .warning = std::move(warning)};
  });
  if (!status) return std::unexpected(status.error());
  return std::move(*status);
}

std::expected<std::string, std::string> mcp_rotate_token(const McpState& state) {
  std::string token = work::new_uuid_v4();
  auto saved =
      config::change_and_save(state.live, [&](config::AppConfig& c) { c.mcp.token = token; });
  if (!saved) return std::unexpected(saved.error());
  if (auto reconciled = reconcile_mcp_server(state); !reconciled)
    return std::unexpected(reconciled.error());
  return token;
}

}  // namespace glimmerfold::infra::mcp
