#pragma once
// The streamable-HTTP side of the agent tool server on one HTTP server: every request passes the
// token check, then the Host and Origin checks (loopback names only, against DNS rebinding);
// "/mcp" and the paths below it take JSON-RPC messages by POST and answer JSON, keep sessions
// by "Mcp-Session-Id" and end them by DELETE. A GET opens the session's event stream (one at a
// time): it announces a reconnection delay of kEventRetry and carries a keep-alive comment every
// kEventKeepAlive, and it ends with its session. Sessions are bounded: past kMaxSessions a new
// one ends the least recently used, and a sweep that the server runs every kSessionSweepEvery
// ends those idle past kSessionIdleLimit.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "guarded.hpp"
#include "infra/mcp/dispatch.hpp"
#include "infra/mcp/http_server.hpp"

namespace glimmerfold::infra::config {
struct AppConfig;
}

namespace glimmerfold::infra::mcp {

inline constexpr std::chrono::seconds kSessionIdleLimit{300};
inline constexpr std::chrono::seconds kSessionSweepEvery{30};
inline constexpr std::size_t kMaxSessions = 256;
inline constexpr std::chrono::milliseconds kEventRetry{3000};
inline constexpr std::chrono::seconds kEventKeepAlive{15};
// Arrays and objects nested deeper than this refuse the message before anything walks it.
inline constexpr std::size_t kMaxJsonNesting = 64;
inline constexpr std::string_view kSessionHeader = "Mcp-Session-Id";

// "localhost", "127.0.0.1" or "[::1]", each with an optional decimal port.
bool loopback_authority(std::string_view authority);
// An Origin of a loopback page: "http://" or "https://" and a loopback authority.
bool loopback_origin(std::string_view origin);

struct SessionLimits {
  std::size_t max_sessions = kMaxSessions;
  std::chrono::milliseconds idle_limit = kSessionIdleLimit;
  std::chrono::milliseconds sweep_every = kSessionSweepEvery;
  std::chrono::milliseconds keep_alive_every = kEventKeepAlive;
};

class StreamableHttpService {
 public:
  // `live`: the settings every request's token is checked against; outlives the service.
  StreamableHttpService(Guarded<config::AppConfig>& live,
                        std::optional<std::vector<std::string>> allowed_tools,
                        SessionLimits limits = {});
  StreamableHttpService(const StreamableHttpService&) = delete;
  StreamableHttpService& operator=(const StreamableHttpService&) = delete;

  // The checks in front of every request, "/mcp" routed to this service and the session
  // sweep, for an HTTP server. The service must outlive the server's serving.
  HttpRoutes routes();

  std::size_t session_count() const;
  // Ends the sessions idle past the limit.
  void sweep();

 private:
  Admission admit(const HttpRequest& req);
  HttpResponse route(const HttpRequest& req);
  HttpResponse post(const HttpRequest& req);
  HttpResponse end_session(const HttpRequest& req);
  HttpResponse open_stream(const HttpRequest& req);
  std::shared_ptr<McpSession> open_session(std::string& id);
  std::shared_ptr<McpSession> find_session(const std::string& id);

  struct Entry {
    std::shared_ptr<McpSession> session;
    std::chrono::steady_clock::time_point last_used;
    std::shared_ptr<EventStream> events;  // the open event stream, or null
  };

  Guarded<config::AppConfig>& live_;
  const std::optional<std::vector<std::string>> allowed_tools_;
  const SessionLimits limits_;
  mutable std::mutex mutex_;  // guards sessions_
  std::unordered_map<std::string, Entry> sessions_;
};

}  // namespace glimmerfold::infra::mcp
