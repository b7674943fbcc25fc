#include "infra/mcp/http_server.hpp"

#include <sys/socket.h>

#include <cerrno>

namespace glimmerfold::infra::mcp {

McpHttpServer::McpHttpServer() {
  new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  set_keep_alive_max_count(kKeepAliveRequests);
  set_keep_alive_timeout(kKeepAliveIdle.count());
  set_tcp_nodelay(true);
  set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
}

bool McpHttpServer::bind_loopback(std::uint16_t port) {
  errno = 0;
  if (!bind_to_port("127.0.0.1", port)) return false;
  widen_listen_queue();
  return true;
}

int McpHttpServer::bind_loopback_any_port() {
  const int port = bind_to_any_port("127.0.0.1");
  if (port > 0) widen_listen_queue();
  return port;
}

// The library listens with a queue of 5, which a burst of local clients overflows (their
// connects then wait for a retransmission). Listening again on the bound socket only changes
// the queue's length.
void McpHttpServer::widen_listen_queue() {
  const socket_t sock = svr_sock_;
  if (sock != INVALID_SOCKET) (void)::listen(sock, kListenBacklog);
}

}  // namespace glimmerfold::infra::mcp
