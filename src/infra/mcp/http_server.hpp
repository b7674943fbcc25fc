#pragma once
// The HTTP server under the agent tool server: asynchronous, so a connection holds a thread only
// while its request is being answered. A connection that sends nothing, or trickles its request,
// costs a socket and a timer, never a worker: each request's head and body must arrive within
// kRequestDeadline of its first byte, an idle kept connection is closed after kKeepAliveIdle,
// and when kMaxConnections are open a new one closes the one that has waited longest for its
// request. Heads are bounded in bytes and lines (431 beyond), bodies in bytes however they are
// framed, chunked too (413 beyond). A stop closes every connection at once and returns when
// the requests being answered have finished and the threads have ended.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace glimmerfold::infra::mcp {

// Tool calls are short (ping, settings, a queued batch), and a connection holds a thread only
// while it is answered, so a few threads serve many clients.
inline constexpr std::size_t kServerThreads = 4;
inline constexpr int kListenBacklog = 128;
inline constexpr std::size_t kMaxConnections = 512;
inline constexpr std::size_t kMaxHeaderBytes = 16384;
inline constexpr std::size_t kMaxHeaderLines = 100;
inline constexpr std::size_t kMaxBodyBytes = 4194304;
inline constexpr std::chrono::seconds kRequestDeadline{5};
inline constexpr std::chrono::seconds kKeepAliveIdle{5};
// Also the longest a client may take to read an answer.
inline constexpr std::chrono::seconds kWriteDeadline{5};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;   // as sent: "POST"
  std::string target;   // path and query as sent
  HttpHeaders headers;  // in the order they arrived
  std::string body;
  // The value of the first header of this name (names compared without regard to case).
  std::optional<std::string_view> header(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  HttpHeaders headers;  // Content-Length and Connection are the server's
  std::string body;
  void set_content(std::string content, std::string_view type);
};

struct HttpLimits {
  std::size_t threads = kServerThreads;
  std::size_t max_connections = kMaxConnections;
  std::size_t header_bytes = kMaxHeaderBytes;
  std::size_t header_lines = kMaxHeaderLines;
  std::size_t body_bytes = kMaxBodyBytes;
  std::chrono::milliseconds request_deadline = kRequestDeadline;
  std::chrono::milliseconds keep_alive_idle = kKeepAliveIdle;
  std::chrono::milliseconds write_deadline = kWriteDeadline;
};

// Every callback runs on one of the server's threads, concurrently with the others.
struct HttpRoutes {
  // Sees a request's head (no body yet): a refusal, sent before the body is read (and instead of
  // "100 Continue"), or none to go on.
  std::function<std::optional<HttpResponse>(const HttpRequest&)> admit;
  // The answer to a whole request that was admitted.
  std::function<HttpResponse(const HttpRequest&)> answer;
  // Runs every `sweep_every` while the server serves, if set.
  std::function<void()> sweep;
  std::chrono::milliseconds sweep_every{std::chrono::seconds(30)};
};

class McpHttpServer {
 public:
  explicit McpHttpServer(HttpRoutes routes, HttpLimits limits = {});
  ~McpHttpServer();  // stops
  McpHttpServer(const McpHttpServer&) = delete;
  McpHttpServer& operator=(const McpHttpServer&) = delete;

  // Binds 127.0.0.1:port (SO_REUSEADDR only, so another program's port stays refused) and
  // listens; errno tells why it failed. Port 0 takes a free port: the port bound, or -1.
  bool bind_loopback(std::uint16_t port);
  int bind_loopback_any_port();

  // Starts accepting on the server's threads; returns at once. Once only, after a bind.
  void start();
  // Closes the listener and every connection, lets the answers being made finish, and returns
  // when the threads have ended. Any thread but the server's own; more than once is harmless.
  void stop();

 private:
  friend class HttpConnection;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace glimmerfold::infra::mcp
