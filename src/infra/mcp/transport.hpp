#pragma once
// The streamable-HTTP side of the agent tool server on one HTTP server: every request passes the
// token check, then the Host and Origin checks (loopback names only, against DNS rebinding);
// "/mcp" and the paths below it take JSON-RPC messages by POST and answer JSON, keep sessions
// by "Mcp-Session-Id" and end them by DELETE. No event stream is offered: GET answers 405.

#include <httplib.h>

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

namespace glimmerfold::infra::config {
struct AppConfig;
}

namespace glimmerfold::infra::mcp {

inline constexpr std::size_t kMaxBodyBytes = 4194304;
inline constexpr std::chrono::seconds kSessionIdleLimit{300};
inline constexpr std::string_view kSessionHeader = "Mcp-Session-Id";

// "localhost", "127.0.0.1" or "[::1]", each with an optional decimal port.
bool loopback_authority(std::string_view authority);
// An Origin of a loopback page: "http://" or "https://" and a loopback authority.
bool loopback_origin(std::string_view origin);

class StreamableHttpService {
 public:
  // `live`: the settings every request's token is checked against; outlives the service.
  StreamableHttpService(Guarded<config::AppConfig>& live,
                        std::optional<std::vector<std::string>> allowed_tools);
  StreamableHttpService(const StreamableHttpService&) = delete;
  StreamableHttpService& operator=(const StreamableHttpService&) = delete;

  // Puts the checks in front of every request of `server` and routes "/mcp" to this service.
  // The service must outlive the server's serving.
  void mount(httplib::Server& server);

  std::size_t session_count() const;

 private:
  bool admit(const httplib::Request& req, httplib::Response& res);
  void post(const httplib::Request& req, httplib::Response& res);
  void end_session(const httplib::Request& req, httplib::Response& res);
  std::shared_ptr<McpSession> open_session(std::string& id);
  std::shared_ptr<McpSession> find_session(const std::string& id);

  struct Entry {
    std::shared_ptr<McpSession> session;
    std::chrono::steady_clock::time_point last_used;
  };

  Guarded<config::AppConfig>& live_;
  const std::optional<std::vector<std::string>> allowed_tools_;
  mutable std::mutex mutex_;  // guards sessions_
  std::unordered_map<std::string, Entry> sessions_;
};

}  // namespace glimmerfold::infra::mcp
