/*
 * Two loopback servers for testing how downloads cope with scripted answers and with silence. In
 * EngineServer a request is recorded, its script is looked up and copied, and the answer is set up
 * from that copy; httplib sends the body afterwards. Tests add scripts and read the records under
 * the same mutex as the server's threads. Both servers take a free port, listen from the
 * constructor on, and stop and join their thread in the destructor.
 */
#pragma once
// A scripted file server on 127.0.0.1 for the engine downloads: each path answers as its script
// says (a status, a body with or without Content-Length, a redirect, a dropped connection or a
// stall), and every request is recorded with its headers.

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "infra/vision/engine_sources.hpp"

namespace glimmerfold::testing {

struct Served {
  enum class Mode { whole, chunked, dropped, stalled };
  int status = 200;
  std::string body{};
  Mode mode = Mode::whole;  // whole: with Content-Length; chunked: without
  std::string location{};   // a redirect's Location
  std::string content_type = "application/octet-stream";
  std::chrono::milliseconds delay{0};  // before the answer starts
};

struct SeenRequest {
  std::string path{};
  std::string query_t{};  // the value of "t", when given
  std::string user_agent{};
  std::string referer{};
};

class EngineServer {
 public:
  EngineServer() {
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      Served script;
      {
        std::lock_guard lock(mutex_);
        // Recorded before the lookup, so a path without a script, which answers 404, is counted as
        // well.
        seen_.push_back({req.path, req.has_param("t") ? req.get_param_value("t") : "",
                         req.get_header_value("User-Agent"), req.get_header_value("Referer")});
        auto it = scripts_.find(req.path);
        if (it == scripts_.end()) {
          res.status = 404;
          return;
        }
        // Copied, so that serve can replace the script while this answer waits outside the lock.
        script = it->second;
        ++running_;
        max_running_ = std::max(max_running_, running_);
      }
      if (script.delay.count() > 0) wait_for(script.delay);
      answer(script, res);
      // The count covers the delay and the setting up of the answer; httplib calls the body
      // providers after this handler has returned, so their sending is not in it.
      std::lock_guard lock(mutex_);
      --running_;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    // The port is bound before the thread starts, so port_ is final by then. The loop below waits
    // until the server runs, as stop has no effect on one that does not yet.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~EngineServer() {
    // Set before stop, so that delays and stalled answers end within about 10 ms; otherwise the
    // join could wait an hour for a stalled one.
    stopping_ = true;
    server_.stop();
    thread_.join();
  }
  EngineServer(const EngineServer&) = delete;
  EngineServer& operator=(const EngineServer&) = delete;

  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

  int port() const { return port_; }

  // A later script for the same path replaces the earlier one. The path is matched without its
  // query, so a request for /a?t=1 finds the script of /a.
  void serve(const std::string& path, Served script) {
    std::lock_guard lock(mutex_);
    scripts_[path] = std::move(script);
  }

  std::vector<SeenRequest> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  int requests_for(std::string_view path) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& r : seen_) n += r.path == path;
    return n;
  }
  // The most answers that ran at the same time.
  int max_running() const {
    std::lock_guard lock(mutex_);
    return max_running_;
  }

  // Sources whose every address is this server's, loopback http allowed, short time limits.
  infra::vision::EngineSources sources() const {
    return {.catalog_url = url("/glimmerfold-latest.json"),
            .referer = "https://maker.example/",
            .platform = "linux-x86_64",
            .realesrgan_url = url("/realesrgan.zip"),
            .realesrgan_sha256 = "PLACEHOLDER",
            .model_url = url("/model.onnx"),
            .model_sha256 = "PLACEHOLDER",
            .allow_loopback_http = true,
            .status_catalog_timeout = std::chrono::milliseconds(1500),
            .install_catalog_timeout = std::chrono::milliseconds(3000),
            .download_timeout = std::chrono::milliseconds(5000)};
  }

 private:
  void wait_for(std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    while (!stopping_ && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  void answer(const Served& script, httplib::Response& res) {
    res.status = script.status;
    if (!script.location.empty()) res.set_header("Location", script.location);
    // The providers run after the handler's script is gone, so each captures its own copy of the
    // body.
    const std::string body = script.body;
    switch (script.mode) {
      case Served::Mode::whole:
        // An empty 204 gets no content or content type; other empty answers are sent with a length
        // of 0.
        if (!body.empty() || script.status != 204) res.set_content(body, script.content_type);
        return;
      case Served::Mode::chunked:
        res.set_chunked_content_provider(
            script.content_type, [body](std::size_t offset, httplib::DataSink& sink) {
              // In pieces of 1000 bytes, so several chunks reach the client.
              if (offset < body.size())
                sink.write(body.data() + offset, std::min<std::size_t>(1000, body.size() - offset));
              else
                sink.done();
              // A body of 2500 bytes goes out as 1000, 1000 and 500; the call at offset 2500 then
              // ends it.
              return true;
            });
        return;
      case Served::Mode::dropped:
        // Half the announced bytes, then the connection closes.
        res.set_content_provider(body.size(), script.content_type,
                                 [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                   // With 10 bytes announced, the first call sends 5 and the next,
                                   // at offset 5, fails, which makes httplib close the connection.
                                   // The body needs two bytes or more for the offset to move.
                                   if (offset > 0) return false;
                                   sink.write(body.data(), body.size() / 2);
                                   return true;
                                 });
        return;
      case Served::Mode::stalled:
        // One byte more than the body is announced, so the client has all of it and still waits
        // for the end.
        res.set_content_provider(
            body.size() + 1, script.content_type,
            [this, body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
              if (offset == 0) {
                sink.write(body.data(), body.size());
                return true;
              }
              wait_for(std::chrono::hours(1));
              return false;
            });
        return;
    }
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;  // guards scripts_, seen_ and the running counts; server threads
  std::map<std::string, Served> scripts_;
  std::vector<SeenRequest> seen_;
  int running_ = 0;
  int max_running_ = 0;
};

// A server on 127.0.0.1 that takes every connection and its request and never answers.
class SilentServer {
 public:
  SilentServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      throw std::runtime_error("the silent server could not listen");
    // Port 0 lets the kernel choose; getsockname has written the chosen port back into address.
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      while (!stopping_) {
        pollfd ready{listener_, POLLIN, 0};
        // The 20 ms limit lets the loop see stopping_ even when nobody connects.
        if (::poll(&ready, 1, 20) <= 0) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::lock_guard lock(mutex_);
        // Kept open and unread until the destructor: closing it here would end the client's wait.
        clients_.push_back(client);
      }
    });
  }
  ~SilentServer() {
    stopping_ = true;
    thread_.join();
    for (int client : clients_) ::close(client);
    ::close(listener_);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  int connections() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(clients_.size());
  }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  mutable std::mutex mutex_;  // guards clients_; the accepting thread and the test
  std::vector<int> clients_;
};

}  // namespace glimmerfold::testing
