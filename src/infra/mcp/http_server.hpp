#pragma once
// The HTTP server under the agent tool server, set up for local clients that keep their
// connections open: a worker per open connection up to kServerThreads, a listen queue that
// takes a burst of connects, and a short keep-alive wait, since the library looks at its stop
// request only between requests and an idle connection would otherwise hold a stop for the
// library's default of 5 s. Answers go out without delay: the library sends an answer's head
// and body apart, and with Nagle's rule the body would wait for the client's delayed
// acknowledgement, up to 40 ms on Linux for every answer.

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace glimmerfold::infra::mcp {

// The library serves each connection on one worker from its first request to its close, so the
// workers bound the connections served at once; the others wait in the queue.
inline constexpr std::size_t kServerThreads = 64;
inline constexpr int kListenBacklog = 128;
// How long an idle connection is kept open after its last answer; also the longest a stop
// waits for one.
inline constexpr std::chrono::seconds kKeepAliveIdle{1};
inline constexpr std::size_t kKeepAliveRequests = 100;

class McpHttpServer : public httplib::Server {
 public:
  McpHttpServer();

  // Binds 127.0.0.1:port, with SO_REUSEADDR only (another program's port stays refused) and
  // the longer listen queue; errno tells why it failed. Port 0 takes a free port: the port
  // bound, or -1.
  bool bind_loopback(std::uint16_t port);
  int bind_loopback_any_port();

 private:
  void widen_listen_queue();
};

}  // namespace glimmerfold::infra::mcp
