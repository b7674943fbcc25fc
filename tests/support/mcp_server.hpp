#pragma once
// The agent tool server of a headless application on a free loopback port, with a raw HTTP
// exchange (exact bytes in, the whole answer out) and a small JSON-RPC client for it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "commands/app_state.hpp"
#include "commands/service_state.hpp"
#include "infra/mcp/server.hpp"
#include "support/data_folder.hpp"
#include "support/headless_app.hpp"

namespace glimmerfold::testing {

// A loopback socket bound to a free port (kept open while `listening` is set, else closed).
class PortHolder {
 public:
  explicit PortHolder(bool listening) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    (void)::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    (void)::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (listening)
      (void)::listen(fd_, 4);
    else
      close();
  }
  ~PortHolder() { close(); }
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;
  std::uint16_t port() const { return port_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

inline std::uint16_t free_port() {
  return PortHolder(false).port();
}

struct HttpAnswer {
  int status = 0;  // 0: no answer
  std::string head;
  std::string body;
  // The value of the first header of this name (case-insensitive), or none.
  std::optional<std::string> header(std::string_view name) const {
    std::size_t pos = head.find("\r\n");
    while (pos != std::string::npos && pos + 2 < head.size()) {
      const std::size_t end = head.find("\r\n", pos + 2);
      std::string line = head.substr(pos + 2, end - pos - 2);
      const auto colon = line.find(':');
      if (colon != std::string::npos && colon == name.size() &&
          std::equal(name.begin(), name.end(), line.begin(),
                     [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
        auto value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        return value;
      }
      pos = end;
    }
    return std::nullopt;
  }
};

// Sends `bytes` as they are and reads one answer (head, then Content-Length bytes of body, or
// up to the end of the connection), waiting at most `limit`.
inline HttpAnswer raw_exchange(std::uint16_t port, std::string_view bytes,
                               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  HttpAnswer out;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    return out;
  }
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string data;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::optional<std::size_t> wanted;
  for (;;) {
    const auto head_end = data.find("\r\n\r\n");
    if (head_end != std::string::npos && !wanted) {
      out.head = data.substr(0, head_end);
      out.status = std::stoi(out.head.substr(9, 3));
      auto length = out.header("Content-Length");
      wanted = head_end + 4 + (length ? std::stoul(*length) : 0);
    }
    if (wanted && data.size() >= *wanted) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[65536];
    const auto n = ::recv(fd, buf, sizeof(buf), 0);
    if (n <= 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (wanted) out.body = data.substr(out.head.size() + 4);
  return out;
}

// The application with agent-server settings and a token, a data folder of its own; the
// server started by reconciliation is stopped, and waited for, at the end.
struct McpApp {
  explicit McpApp(infra::config::McpConfig mcp) {
    infra::config::AppConfig settings;
    settings.mcp = std::move(mcp);
    state = std::make_shared<AppState>(std::move(settings));
    h.app.manage(state);
  }
  ~McpApp() {
    auto handle = state->mcp_server.with([](auto& slot) { return std::exchange(slot, nullptr); });
    if (handle) stop_and_wait(*handle);
  }
  McpApp(const McpApp&) = delete;
  McpApp& operator=(const McpApp&) = delete;

  static void stop_and_wait(const std::shared_ptr<McpServerHandle>& handle) {
    if (!handle) return;
    handle->cancel.request_stop();
    if (handle->stopped.valid()) handle->stopped.wait();
  }
  std::shared_ptr<McpServerHandle> stored() {
    return *state->mcp_server.with([](auto& slot) { return slot; });
  }
  template <class F>
  void edit(F&& f) {
    (void)state->app_config.with([&](infra::config::AppConfig& c) { f(c.mcp); });
  }
  // What the server is lent of the state.
  infra::mcp::McpState mcp() { return mcp_state(*state); }
  std::string token() {
    return *state->app_config.with([](infra::config::AppConfig& c) { return c.mcp.token; });
  }

  DataFolder folder;
  HeadlessApp h;
  std::shared_ptr<AppState> state;
};

inline infra::config::McpConfig enabled_mcp(std::uint16_t port,
                                            std::string token = "s3cret-token") {
  infra::config::McpConfig c;
  c.enabled = true;
  c.port = port;
  c.token = std::move(token);
  return c;
}

// A POST to /mcp with the usual headers; `extra` lines end in "\r\n".
inline std::string post_bytes(std::uint16_t port, std::string_view token, std::string_view body,
                              std::string_view extra = "") {
  std::string out = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  if (!token.empty()) out += "Authorization: Bearer " + std::string(token) + "\r\n";
  out += "Content-Type: application/json\r\nAccept: application/json, text/event-stream\r\n";
  out += std::string(extra);
  out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

// JSON-RPC over the raw exchange, in one session once initialize() has run.
struct RpcClient {
  std::uint16_t port;
  std::string token;
  std::string session;
  int next_id = 1;

  HttpAnswer send(const nlohmann::ordered_json& message) {
    std::string extra;
    if (!session.empty()) extra = "Mcp-Session-Id: " + session + "\r\n";
    return raw_exchange(port, post_bytes(port, token, message.dump(), extra));
  }
  // The whole JSON-RPC answer of one request.
  nlohmann::ordered_json request(std::string method,
                                 nlohmann::ordered_json params = nlohmann::ordered_json()) {
    nlohmann::ordered_json message{{"jsonrpc", "2.0"}, {"id", next_id++}, {"method", method}};
    if (!params.is_null()) message["params"] = std::move(params);
    auto answer = send(message);
    return nlohmann::ordered_json::parse(answer.body, nullptr, false);
  }
  // Opens a session asking for `version`; the initialize answer's result.
  nlohmann::ordered_json initialize(std::string version = "2025-11-25") {
    session.clear();
    nlohmann::ordered_json message{{"jsonrpc", "2.0"},
                                   {"id", next_id++},
                                   {"method", "initialize"},
                                   {"params",
                                    {{"protocolVersion", version},
                                     {"capabilities", nlohmann::ordered_json::object()},
                                     {"clientInfo", {{"name", "raw-test"}, {"version", "1"}}}}}};
    auto answer = send(message);
    session = answer.header("Mcp-Session-Id").value_or("");
    (void)send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
    return nlohmann::ordered_json::parse(answer.body, nullptr, false)["result"];
  }
};

}  // namespace glimmerfold::testing
