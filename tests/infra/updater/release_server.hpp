#pragma once
// A release server on 127.0.0.1 for the updater's tests: the manifest at
// "/glimmerfold-latest.json" and one program file at "/glimmerfold", served whole or in one of
// the ways a download fails.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

namespace glimmerfold::testing {

// How the download address answers.
enum class Serve { whole, not_found, dropped, stalled };

class ReleaseServer {
 public:
  ReleaseServer() {
    server_.Get("/glimmerfold-latest.json",
                [this](const httplib::Request&, httplib::Response& res) {
                  if (manifest_stalls) return stall(res);
                  if (manifest.empty()) {
                    res.status = 404;
                    return;
                  }
                  res.set_content(manifest, "application/json");
                });
    server_.Get("/glimmerfold", [this](const httplib::Request&, httplib::Response& res) {
      ++downloads;
      switch (serve) {
        case Serve::whole:
          res.set_content(file, "application/octet-stream");
          return;
        case Serve::not_found:
          res.status = 404;
          return;
        case Serve::dropped:
          // Half the promised bytes, then the connection closes.
          res.set_content_provider(
              file.size(), "application/octet-stream",
              [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset > 0) return false;
                sink.write(file.data(), file.size() / 2);
                return true;
              });
          return;
        case Serve::stalled:
          return stall(res);
      }
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~ReleaseServer() {
    stopping_ = true;
    server_.stop();
    thread_.join();
  }

  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

  std::string manifest;
  std::string file;
  Serve serve = Serve::whole;
  bool manifest_stalls = false;
  std::atomic<int> downloads{0};

 private:
  // Sends a few bytes of a long body and then nothing, until the server stops.
  void stall(httplib::Response& res) {
    res.set_content_provider(1'000'000, "application/octet-stream",
                             [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset == 0) {
                                 sink.write("{", 1);
                                 return true;
                               }
                               while (!stopping_)
                                 std::this_thread::sleep_for(std::chrono::milliseconds(10));
                               return false;
                             });
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
};

}  // namespace glimmerfold::testing
