// Load on the agent tool server: clients on loopback (50, then 200), each in a loop opening a
// session, listing the tools, calling ping and ending the session, for 30 seconds; before it the
// same clients against a bare hello-world on the same HTTP server with the same limits. Prints,
// for each number of clients, requests per second, errors by kind, the p50 and p99 latency of a
// `tools/call`, the resident memory before and after, and a `ratio:` line of the two rates.
//
// The clients run in a child process (this program again, with --clients), so that the memory
// figures are the servers' alone. Each server first gets a short warm-up, so that "before"
// holds its worker stacks, caches and the allocator's arenas; the growth is then what the load
// itself leaves behind.
// Usage: glimmerfold_mcp_load [SECONDS] [CLIENTS...]
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "commands/app_state.hpp"
#include "commands/service_state.hpp"
#include "infra/mcp/http_server.hpp"
#include "infra/mcp/server.hpp"
#include "log.hpp"
#include "platform/process.hpp"
#include "platform/worker_pool.hpp"
#include "support/headless_shell.hpp"

namespace {

using namespace glimmerfold;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kToken = "bench-token";
constexpr int kWarmUpSeconds = 3;

long rss_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return -1;
}

// Processor time (user and system) of this whole process so far.
double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string load_average() {
  std::ifstream loadavg("/proc/loadavg");
  std::string one, five, fifteen;
  loadavg >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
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

// ---- The client side (the child process) ----

// Requests and failures of all client threads; a failure is counted under what went wrong,
// with the longest it took (a failure after the client's 5 s read limit is a timeout, a quick
// one a refusal or reset).
class Tally {
 public:
  void ok() { requests_++; }
  void failed(const std::string& kind, Clock::duration took) {
    requests_++;
    std::lock_guard lock(mutex_);
    auto& entry = errors_[kind];
    entry.count++;
    entry.slowest = std::max(entry.slowest, took);
  }
  // "requests N" and then one line "error COUNT SLOWEST_MS KIND" per kind of failure.
  std::string report() const {
    std::lock_guard lock(mutex_);
    std::string out = "requests " + std::to_string(requests_.load()) + "\n";
    for (const auto& [kind, entry] : errors_)
      out += "error " + std::to_string(entry.count) + " " +
             std::to_string(
                 std::chrono::duration_cast<std::chrono::milliseconds>(entry.slowest).count()) +
             " " + kind + "\n";
    return out;
  }

 private:
  struct Failures {
    long count = 0;
    Clock::duration slowest{};
  };
  std::atomic<long> requests_{0};
  mutable std::mutex mutex_;
  std::map<std::string, Failures> errors_;
};

// Latencies of one kind of request over all client threads; each thread keeps its own and adds
// them at its end.
class Latencies {
 public:
  void add(const std::vector<double>& ms) {
    std::lock_guard lock(mutex_);
    all_.insert(all_.end(), ms.begin(), ms.end());
  }
  // "latency P50 P99" in milliseconds, or nothing without samples.
  std::string report() {
    std::lock_guard lock(mutex_);
    if (all_.empty()) return "";
    std::ranges::sort(all_);
    const auto at = [&](double q) {
      return all_[std::min(all_.size() - 1, static_cast<std::size_t>(q * all_.size()))];
    };
    char line[64];
    std::snprintf(line, sizeof line, "latency %.3f %.3f\n", at(0.50), at(0.99));
    return line;
  }

 private:
  std::mutex mutex_;  // guards all_; client threads add at their end
  std::vector<double> all_;
};

httplib::Headers auth_headers() {
  return {{"Authorization", "Bearer " + std::string(kToken)},
          {"Accept", "application/json, text/event-stream"}};
}

// What an answer must carry besides its status.
enum class Body { any, rpc_result, hello };

// Sends one request and checks its answer.
template <typename Send>
std::optional<httplib::Response> checked(Tally& tally, const char* step, int status, Body expect,
                                         Send send) {
  const auto start = Clock::now();
  httplib::Result r = send();
  const auto took = Clock::now() - start;
  std::string kind;
  if (!r) {
    kind = "no answer (" + httplib::to_string(r.error()) + ")";
  } else if (r->status != status) {
    kind = "status " + std::to_string(r->status);
  } else if (expect == Body::rpc_result) {
    auto body = nlohmann::json::parse(r->body, nullptr, false);
    if (body.is_discarded() || !body.contains("result")) kind = "no result";
  } else if (expect == Body::hello && r->body != "hello") {
    kind = "wrong body";
  }
  if (!kind.empty()) {
    tally.failed(std::string(step) + ": " + kind, took);
    return std::nullopt;
  }
  tally.ok();
  return *r;
}

// A client that keeps its connection and sends at once: the library writes a request's head and
// body apart, and the body would otherwise wait for the server's delayed acknowledgement (40 ms),
// which the figures would then measure instead of the servers.
std::unique_ptr<httplib::Client> client_for(int port) {
  auto cli = std::make_unique<httplib::Client>("127.0.0.1", port);
  cli->set_keep_alive(true);
  cli->set_tcp_nodelay(true);
  return cli;
}

// One client's loop against the agent tool server.
void mcp_client(int port, Clock::time_point end, Tally& tally, Latencies& latencies) {
  auto client = client_for(port);
  auto& cli = *client;
  int id = 0;
  std::vector<double> call_ms;
  auto rpc = [&](const std::string& session, nlohmann::json message) {
    return [&cli, session, body = message.dump()] {
      auto headers = auth_headers();
      if (!session.empty()) headers.emplace("Mcp-Session-Id", session);
      return cli.Post("/mcp", headers, body, "application/json");
    };
  };
  while (Clock::now() < end) {
    auto init = checked(tally, "initialize", 200, Body::rpc_result,
                        rpc("", {{"jsonrpc", "2.0"},
                                 {"id", ++id},
                                 {"method", "initialize"},
                                 {"params",
                                  {{"protocolVersion", "2025-11-25"},
                                   {"capabilities", nlohmann::json::object()},
                                   {"clientInfo", {{"name", "bench"}, {"version", "1"}}}}}}));
    if (!init) continue;
    const std::string session = init->get_header_value("Mcp-Session-Id");
    checked(tally, "initialized", 202, Body::any,
            rpc(session, {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}));
    checked(tally, "tools/list", 200, Body::rpc_result,
            rpc(session, {{"jsonrpc", "2.0"}, {"id", ++id}, {"method", "tools/list"}}));
    const auto call_start = Clock::now();
    if (checked(tally, "tools/call", 200, Body::rpc_result,
                rpc(session, {{"jsonrpc", "2.0"},
                              {"id", ++id},
                              {"method", "tools/call"},
                              {"params", {{"name", "ping"}, {"arguments", {{"text", "load"}}}}}})))
      call_ms.push_back(
          std::chrono::duration<double, std::milli>(Clock::now() - call_start).count());
    // A 200 here means the server dropped the session: none is left behind.
    checked(tally, "end session", 200, Body::any, [&] {
      auto headers = auth_headers();
      headers.emplace("Mcp-Session-Id", session);
      return cli.Delete("/mcp", headers);
    });
  }
  latencies.add(call_ms);
}

// One request per loop against a bare handler.
void hello_client(int port, Clock::time_point end, Tally& tally, Latencies&) {
  auto client = client_for(port);
  auto& cli = *client;
  while (Clock::now() < end) {
    checked(tally, "hello", 200, Body::hello, [&] {
      return cli.Post("/hello", auth_headers(), R"({"jsonrpc":"2.0","id":1,"method":"ping"})",
                      "application/json");
    });
  }
}

// Runs the clients and prints the tally, "seconds S" (from the first start to the last end),
// "cpu C" (the clients' processor seconds) and the latency of the agent server's tool calls.
int client_main(const std::string& kind, int port, int seconds, int clients) {
  auto* loop = kind == "mcp" ? mcp_client : hello_client;
  Tally tally;
  Latencies latencies;
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i)
    threads.emplace_back(loop, port, end, std::ref(tally), std::ref(latencies));
  for (auto& t : threads) t.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%s%sseconds %.3f\ncpu %.3f\n", tally.report().c_str(), latencies.report().c_str(),
              elapsed, cpu_seconds());
  return 0;
}

// ---- The server side (this process) ----

struct Load {
  long requests = 0;
  long errors = 0;
  double rate = 0;
  double server_cpu = 0;  // processor seconds of this process during the run
  double client_cpu = 0;
  double p50_ms = -1;  // of a tools/call; -1: none measured
  double p99_ms = -1;
  std::vector<std::string> breakdown;  // "COUNT KIND (slowest MS ms)"
  bool ran = false;
};

Load run_clients(const char* kind, int port, int seconds, int clients) {
  Load load;
  const double cpu_start = cpu_seconds();
  auto done = platform::run_process({.program = std::filesystem::read_symlink("/proc/self/exe"),
                                     .args = {"--clients", kind, std::to_string(port),
                                              std::to_string(seconds), std::to_string(clients)},
                                     .time_limit = std::chrono::seconds(seconds + 120)});
  load.server_cpu = cpu_seconds() - cpu_start;
  if (!done || !done->succeeded()) {
    std::fprintf(stderr, "the %s clients failed: %s\n", kind,
                 done ? (platform::exit_status_text(*done) + "\n" + done->err).c_str()
                      : done.error().message.c_str());
    return load;
  }
  std::istringstream lines(done->out);
  double elapsed = 0;
  for (std::string word; lines >> word;) {
    if (word == "requests") {
      lines >> load.requests;
    } else if (word == "seconds") {
      lines >> elapsed;
    } else if (word == "cpu") {
      lines >> load.client_cpu;
    } else if (word == "latency") {
      lines >> load.p50_ms >> load.p99_ms;
    } else if (word == "error") {
      long count = 0;
      long slowest = 0;
      std::string what;
      lines >> count >> slowest >> std::ws;
      std::getline(lines, what);
      load.errors += count;
      load.breakdown.push_back(std::to_string(count) + " " + what + " (slowest " +
                               std::to_string(slowest) + " ms)");
    }
  }
  load.rate = elapsed > 0 ? static_cast<double>(load.requests) / elapsed : 0;
  load.ran = true;
  return load;
}

// A warm-up, then the measured run.
Load warm_and_run(const char* kind, int port, int seconds, int clients) {
  (void)run_clients(kind, port, kWarmUpSeconds, clients);
  return run_clients(kind, port, seconds, clients);
}

void print_load(const char* name, const Load& load) {
  const auto per_request = [&](double cpu) {
    return load.requests > 0 ? 1e6 * cpu / static_cast<double>(load.requests) : 0;
  };
  std::printf(
      "%s: %ld requests, %.0f requests/s, %ld errors; processor time per request: server %.1f "
      "us, clients %.1f us\n",
      name, load.requests, load.rate, load.errors, per_request(load.server_cpu),
      per_request(load.client_cpu));
  if (load.p50_ms >= 0)
    std::printf("  tools/call latency: p50 %.2f ms, p99 %.2f ms\n", load.p50_ms, load.p99_ms);
  for (const auto& line : load.breakdown) std::printf("  %s\n", line.c_str());
}

struct Round {
  int clients = 0;
  Load hello;
  Load mcp;
  long rss_before = 0;
  long rss_after = 0;
  double ratio = 0;
  bool goal = false;
};

// The hello-world, then the agent server, at one number of clients; memory is measured across
// the agent server's own run, after its warm-up.
Round run_round(int hello_port, int mcp_port, int seconds, int clients) {
  Round r;
  r.clients = clients;
  r.hello = warm_and_run("hello", hello_port, seconds, clients);
  (void)run_clients("mcp", mcp_port, kWarmUpSeconds, clients);
  r.rss_before = rss_kib();
  r.mcp = run_clients("mcp", mcp_port, seconds, clients);
  r.rss_after = rss_kib();
  r.ratio = r.mcp.rate > 0 ? r.hello.rate / r.mcp.rate : 0;
  r.goal = r.hello.ran && r.mcp.ran && r.mcp.errors == 0 && r.ratio <= 2.0 &&
           r.rss_after <= r.rss_before + r.rss_before / 10;
  return r;
}

void print_round(const Round& r) {
  std::printf("-- %d clients\n", r.clients);
  print_load("hello-world", r.hello);
  print_load("mcp", r.mcp);
  std::printf(
      "server rss before: %ld KiB, after: %ld KiB, growth: %.1f%%\n", r.rss_before, r.rss_after,
      100.0 * static_cast<double>(r.rss_after - r.rss_before) / static_cast<double>(r.rss_before));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string_view(argv[1]) == "--clients")
    return client_main(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  std::vector<int> client_counts;
  for (int i = 2; i < argc; ++i) client_counts.push_back(std::atoi(argv[i]));
  if (client_counts.empty()) client_counts = {50, 200};
  glimmerfold::log::get(infra::mcp::kLogTarget)->set_level(spdlog::level::warn);

  // The bare server: the agent tool server's HTTP server and limits, with one fixed answer.
  infra::mcp::HttpRoutes say_hello;
  say_hello.answer = [](const infra::mcp::HttpRequest&) {
    infra::mcp::HttpResponse res;
    res.set_content("hello", "text/plain");
    return res;
  };
  infra::mcp::McpHttpServer hello(say_hello);
  const int hello_port = hello.bind_loopback_any_port();
  hello.start();

  platform::HeadlessShell shell;
  platform::WorkerPool pool(1);
  Application app(shell, pool);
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

  const std::string load_before = load_average();
  std::vector<Round> rounds;
  for (int clients : client_counts)
    rounds.push_back(run_round(hello_port, mcp_port, seconds, clients));

  std::printf("clients in a child process, seconds: %d each, after a %d s warm-up\n", seconds,
              kWarmUpSeconds);
  std::printf("machine load average: %s before, %s after\n", load_before.c_str(),
              load_average().c_str());
  bool goal = true;
  for (const auto& r : rounds) {
    print_round(r);
    goal = goal && r.goal;
  }
  for (const auto& r : rounds)
    std::printf(
        "ratio: %.2f at %d clients (hello-world requests/s over mcp requests/s; goal at most 2)\n",
        r.ratio, r.clients);

  auto handle = *state->mcp_server.with([](auto& slot) { return std::exchange(slot, nullptr); });
  handle->cancel.request_stop();
  handle->stopped.wait();
  hello.stop();
  pool.stop();
  return goal ? 0 : 3;
}
