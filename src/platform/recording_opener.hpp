#pragma once
// An opener that opens nothing: it records each request, for tests and for processes without a
// desktop, and answers with a scripted failure when one is set.

#include <mutex>
#include <optional>

#include "platform/opener.hpp"

namespace glimmerfold::platform {

class RecordingOpener final : public Opener {
 public:
  struct Request {
    std::string kind;  // "open_url", "open_path" or "reveal"
    std::vector<std::string> targets;
    bool operator==(const Request&) const = default;
  };

  // Any thread.
  std::expected<void, std::string> open_url(std::string_view url) override {
    return record({"open_url", {std::string(url)}});
  }
  std::expected<void, std::string> open_path(const std::filesystem::path& path) override {
    return record({"open_path", {path.string()}});
  }
  std::expected<void, std::string> reveal(
      const std::vector<std::filesystem::path>& paths) override {
    Request request{"reveal", {}};
    for (const auto& path : paths) request.targets.push_back(path.string());
    return record(std::move(request));
  }

  // Every later request fails with `error` (none: they succeed again).
  void fail_with(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(error);
  }
  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  std::expected<void, std::string> record(Request request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
    if (failure_) return std::unexpected(*failure_);
    return {};
  }

  // Guards the members below.
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::optional<std::string> failure_;
};

}  // namespace glimmerfold::platform
