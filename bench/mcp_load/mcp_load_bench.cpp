// Load on the agent tool server: 50 clients on loopback, each in a loop opening a session,
// listing the tools, calling ping and ending the session, for 30 seconds; before it the same
// clients against a bare hello-world on the same HTTP library, once with the agent server's
// settings (the `ratio:` compares with this one) and once with the library's defaults, which
// shows what the server's worker count and listen queue are for. Prints requests per second,
// errors, the resident memory before and after, and the `ratio:` of the two rates.
// Usage: glimmerfold_mcp_load [SECONDS] [CLIENTS]
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app.hpp"
#include "app_state.hpp"
#include "infra/mcp/http_server.hpp"
#include "infra/mcp/server.hpp"
#include "log.hpp"
#include "platform/worker_pool.hpp"
#include "service_state.hpp"
#include "support/headless_shell.hpp"

namespace {

using namespace glimmerfold;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kToken = "bench-token";

long rss_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return -1;
}

int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  (void)::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  (void)::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

struct Tally {
  std::atomic<long> requests{0};
  std::atomic<long> errors{0};
};

httplib::Headers auth_headers() {
  return {{"Authorization", "Bearer " + std::string(kToken)},
          {"Accept", "application/json, text/event-stream"}};
}

// One client's loop against the agent tool server.
void mcp_client(int port, Clock::time_point end, Tally& tally) {
  httplib::Client cli("127.0.0.1", port);
  cli.set_keep_alive(true);
  int id = 0;
  auto rpc = [&](const std::string& session, nlohmann::json message) -> httplib::Result {
    auto headers = auth_headers();
    if (!session.empty()) headers.emplace("Mcp-Session-Id", session);
    return cli.Post("/mcp", headers, message.dump(), "application/json");
  };
  auto ok = [&](const httplib::Result& r, int status, bool rpc_result) {
    tally.requests++;
    if (!r || r->status != status) return tally.errors++, false;
    if (rpc_result) {
      auto body = nlohmann::json::parse(r->body, nullptr, false);
      if (body.is_discarded() || !body.contains("result")) return tally.errors++, false;
    }
    return true;
  };
  while (Clock::now() < end) {
    auto init = rpc("", {{"jsonrpc", "2.0"},
                         {"id", ++id},
                         {"method", "initialize"},
                         {"params",
                          {{"protocolVersion", "2025-11-25"},
                           {"capabilities", nlohmann::json::object()},
                           {"clientInfo", {{"name", "bench"}, {"version", "1"}}}}}});
    if (!ok(init, 200, true)) continue;
    const std::string session = init->get_header_value("Mcp-Session-Id");
    ok(rpc(session, {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}), 202, false);
    ok(rpc(session, {{"jsonrpc", "2.0"}, {"id", ++id}, {"method", "tools/list"}}), 200, true);
    ok(rpc(session, {{"jsonrpc", "2.0"},
                     {"id", ++id},
                     {"method", "tools/call"},
                     {"params", {{"name", "ping"}, {"arguments", {{"text", "load"}}}}}}),
       200, true);
    auto headers = auth_headers();
    headers.emplace("Mcp-Session-Id", session);
    ok(cli.Delete("/mcp", headers), 200, false);
  }
}

// The same number of requests per loop against a bare handler.
void hello_client(int port, Clock::time_point end, Tally& tally) {
  httplib::Client cli("127.0.0.1", port);
  cli.set_keep_alive(true);
  while (Clock::now() < end) {
    auto r = cli.Post("/hello", auth_headers(), R"({"jsonrpc":"2.0","id":1,"method":"ping"})",
                      "application/json");
    tally.requests++;
    if (!r || r->status != 200 || r->body != "hello") tally.errors++;
  }
}

double run(int clients, int seconds, void (*client)(int, Clock::time_point, Tally&), int port,
           Tally& tally) {
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) threads.emplace_back(client, port, end, std::ref(tally));
  for (auto& t : threads) t.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  return static_cast<double>(tally.requests) / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  const int clients = argc > 2 ? std::atoi(argv[2]) : 50;
  glimmerfold::log::get(infra::mcp::kLogTarget)->set_level(spdlog::level::warn);

  // The bare server, set up as the agent tool server sets up its own, and one on the library's
  // defaults.
  const auto say_hello = [](const httplib::Request&, httplib::Response& res) {
    res.set_content("hello", "text/plain");
  };
  infra::mcp::McpHttpServer hello;
  hello.Post("/hello", say_hello);
  const int hello_port = hello.bind_loopback_any_port();
  std::thread hello_thread([&] { hello.listen_after_bind(); });
  httplib::Server plain;
  plain.Post("/hello", say_hello);
  const int plain_port = plain.bind_to_any_port("127.0.0.1");
  std::thread plain_thread([&] { plain.listen_after_bind(); });

  platform::HeadlessShell shell;
  platform::WorkerPool pool(1);
  App app(shell, pool);
  infra::config::AppConfig settings;
  settings.mcp.enabled = true;
  settings.mcp.port = static_cast<std::uint16_t>(free_port());
  settings.mcp.token = std::string(kToken);
  auto state = std::make_shared<AppState>(std::move(settings));
  app.manage(state);
  if (auto started = reconcile_mcp_server(app); !started) {
    std::fprintf(stderr, "start failed: %s\n", started.error().c_str());
    return 1;
  }
  const int mcp_port = (*state->mcp_server.with([](auto& slot) { return slot; }))->port;

  // A short warm-up of each server, so that "before" holds their thread pools, the caches and
  // the allocator's first arenas: the growth is then what the load itself leaves behind.
  Tally warm;
  run(clients, 2, hello_client, plain_port, warm);
  run(clients, 2, hello_client, hello_port, warm);
  run(clients, 2, mcp_client, mcp_port, warm);
  const long rss_before = rss_kib();

  Tally plain_tally;
  const double plain_rate = run(clients, seconds, hello_client, plain_port, plain_tally);
  Tally hello_tally;
  const double hello_rate = run(clients, seconds, hello_client, hello_port, hello_tally);
  Tally mcp_tally;
  const double mcp_rate = run(clients, seconds, mcp_client, mcp_port, mcp_tally);
  const long rss_after = rss_kib();

  std::printf("clients: %d, seconds: %d each\n", clients, seconds);
  std::printf("hello-world, library defaults: %ld requests, %.0f requests/s, %ld errors\n",
              plain_tally.requests.load(), plain_rate, plain_tally.errors.load());
  std::printf("hello-world: %ld requests, %.0f requests/s, %ld errors\n",
              hello_tally.requests.load(), hello_rate, hello_tally.errors.load());
  std::printf("mcp: %ld requests, %.0f requests/s, %ld errors\n", mcp_tally.requests.load(),
              mcp_rate, mcp_tally.errors.load());
  std::printf(
      "rss before: %ld KiB, after: %ld KiB, growth: %.1f%%\n", rss_before, rss_after,
      100.0 * static_cast<double>(rss_after - rss_before) / static_cast<double>(rss_before));
  std::printf("ratio: %.2f (hello-world requests/s over mcp requests/s; goal at most 2)\n",
              hello_rate / mcp_rate);

  auto handle = *state->mcp_server.with([](auto& slot) { return std::exchange(slot, nullptr); });
  handle->cancel.request_stop();
  handle->stopped.wait();
  hello.stop();
  hello_thread.join();
  plain.stop();
  plain_thread.join();
  pool.stop();
  const bool goal = mcp_tally.errors == 0 && hello_rate / mcp_rate <= 2.0 &&
                    rss_after <= rss_before + rss_before / 10;
  return goal ? 0 : 3;
}
