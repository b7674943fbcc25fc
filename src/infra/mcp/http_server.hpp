#pragma once
// The HTTP server under the agent tool server: asynchronous, so a connection holds a thread only
// while its request is being answered. A connection that sends nothing, or trickles its request,
// costs a socket and a timer, never a worker: each request's head and body must arrive within
// kRequestDeadline of its first byte, and an idle kept connection is closed after
// kKeepAliveIdle. Connections are bounded by kind: those that have not yet shown the server's
// credentials (kMaxUnauthenticatedConnections) make room for a newcomer by giving up the one of
// their kind that has waited longest for its request, so a flood of them never closes an
// authorised connection; authorised ones (kMaxAuthorisedConnections, event streams included)
// make room only among themselves. Heads are bounded in bytes and lines (431 beyond), bodies in
// bytes however they are framed, chunked too (413 beyond). An answer may be an event stream,
// which is exempt from the deadlines. A stop closes the listeners at once, ends idle
// connections and event streams, lets the requests being answered finish for up to kStopGrace
// and then closes what is left.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace glimmerfold::infra::mcp {

// Tool calls are short (ping, settings, a queued batch), and a connection holds a thread only
// while it is answered, so a few threads serve many clients.
inline constexpr std::size_t kServerThreads = 4;
inline constexpr int kListenBacklog = 128;
// 512 connections in all, half for each kind.
inline constexpr std::size_t kMaxUnauthenticatedConnections = 256;
inline constexpr std::size_t kMaxAuthorisedConnections = 256;
inline constexpr std::size_t kMaxHeaderBytes = 16384;
inline constexpr std::size_t kMaxHeaderLines = 100;
inline constexpr std::size_t kMaxBodyBytes = 4194304;
inline constexpr std::chrono::seconds kRequestDeadline{5};
inline constexpr std::chrono::seconds kKeepAliveIdle{5};
// Also the longest a client may take to read an answer.
inline constexpr std::chrono::seconds kWriteDeadline{5};
// How long a stop lets the requests being answered finish before it closes their connections.
inline constexpr std::chrono::seconds kStopGrace{5};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;   // as sent: "POST"
  std::string target;   // path and query as sent
  HttpHeaders headers;  // in the order they arrived
  std::string body;
  // The value of the first header of this name (names compared without regard to case).
  std::optional<std::string_view> header(std::string_view name) const;
};

// The body of an answer that stays open: `opening`, then the comment line ": keep-alive" every
// `keep_alive_every`, until the stream ends (by its owner, the client leaving, or the server's
// stop). Shared by its owner and the connection that writes it.
class EventStream {
 public:
  EventStream(std::string opening, std::chrono::milliseconds keep_alive_every);
  // Any thread; the connection writes the end of the body and closes. More than once is
  // harmless, and so is a stream that no connection has taken yet.
  void end();
  bool ended() const;

 private:
  friend class HttpConnection;
  // The connection's: `on_end` runs once when the stream ends (at once if it has already).
  void attach(std::function<void()> on_end);

  const std::string opening_;
  const std::chrono::milliseconds keep_alive_every_;
  mutable std::mutex mutex_;  // guards ended_ and on_end_
  bool ended_ = false;
  std::function<void()> on_end_;
};

struct HttpResponse {
  int status = 200;
  HttpHeaders headers;  // Content-Length, Transfer-Encoding and Connection are the server's
  std::string body;
  // Set: the body is this stream instead (`body` is not sent), and the connection closes after.
  std::shared_ptr<EventStream> stream;
  void set_content(std::string content, std::string_view type);
};

struct HttpLimits {
  std::size_t threads = kServerThreads;
  std::size_t max_unauthenticated = kMaxUnauthenticatedConnections;
  std::size_t max_authorised = kMaxAuthorisedConnections;
  std::size_t header_bytes = kMaxHeaderBytes;
  std::size_t header_lines = kMaxHeaderLines;
  std::size_t body_bytes = kMaxBodyBytes;
  std::chrono::milliseconds request_deadline = kRequestDeadline;
  std::chrono::milliseconds keep_alive_idle = kKeepAliveIdle;
  std::chrono::milliseconds write_deadline = kWriteDeadline;
  std::chrono::milliseconds stop_grace = kStopGrace;
};

// What the server's check makes of a request's head.
struct Admission {
  // None: go on; otherwise sent before the body is read (and instead of "100 Continue").
  std::optional<HttpResponse> refusal;
  // The request showed the server's credentials: its connection counts as authorised from now.
  bool authorised = false;
};

// Every callback runs on one of the server's threads, concurrently with the others.
struct HttpRoutes {
  // Sees a request's head (no body yet). Without it every request goes on, and every connection
  // stays of the unauthenticated kind.
  std::function<Admission(const HttpRequest&)> admit;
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
  // After bind_loopback, before or after start: also listens on [::1] at the same port, served
  // the same way, so that no other program can take the IPv6 loopback of a name such as
  // "localhost". The reason it could not, or none.
  std::optional<std::error_code> bind_ipv6_loopback();

  // Starts accepting on the server's threads; returns at once. Once only, after a bind.
  void start();
  // Returns once the listeners are closed (their port can be bound again at once); in the
  // background, idle connections and event streams end, the requests being answered finish and
  // their connections close, and after the limits' stop grace every connection still open is
  // closed. Any thread but the server's own; more than once is harmless.
  void begin_stop();
  // begin_stop, then returns when every connection has ended and the threads have ended.
  void stop();

 private:
  friend class HttpConnection;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace glimmerfold::infra::mcp
