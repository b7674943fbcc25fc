#pragma once
// An opener that records what it was asked to open or reveal instead of starting any program,
// and can be told to fail.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/opener.hpp"

namespace glimmerfold::testing {

class RecordingOpener final : public platform::Opener {
 public:
  // Any thread.
  std::expected<void, std::string> open_url(std::string_view url) override {
    return record([&] { urls_.emplace_back(url); });
  }
  std::expected<void, std::string> open_path(const std::filesystem::path& path) override {
    return record([&] { opened_.push_back(path); });
  }
  std::expected<void, std::string> reveal(
      const std::vector<std::filesystem::path>& paths) override {
    return record([&] { revealed_.insert(revealed_.end(), paths.begin(), paths.end()); });
  }

  // Every later request fails with `error` and records nothing.
  void fail_with(std::string error) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(error);
  }
  std::vector<std::string> urls() const {
    std::lock_guard lock(mutex_);
    return urls_;
  }
  std::vector<std::filesystem::path> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  std::vector<std::filesystem::path> revealed() const {
    std::lock_guard lock(mutex_);
    return revealed_;
  }

 private:
  template <class F>
  std::expected<void, std::string> record(F&& f) {
    std::lock_guard lock(mutex_);
    if (failure_) return std::unexpected(*failure_);
    f();
    return {};
  }

  mutable std::mutex mutex_;  // guards every member below; callers on any thread and the test
  std::optional<std::string> failure_;
  std::vector<std::string> urls_;
  std::vector<std::filesystem::path> opened_;
  std::vector<std::filesystem::path> revealed_;
};

}  // namespace glimmerfold::testing
