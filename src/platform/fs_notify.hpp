#pragma once
// Recursive folder change notifications on inotify: one watch per folder, sub-folders that
// appear later are watched and scanned once (files can land in them before their watch exists),
// and an overflowed kernel queue is answered by a rescan. The callback runs on the notifier's
// own thread.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace glimmerfold::platform {

// `written`: data was written through a descriptor that may still be open; `closed`: a
// descriptor open for writing was closed (the writer is done with it); `root_gone`: a folder
// given to watch_recursive was removed, moved away or unmounted, and is no longer watched.
enum class FsChangeKind { create, modify, any, remove, access, other, written, closed, root_gone };

struct FsChange {
  FsChangeKind kind = FsChangeKind::any;
  std::vector<std::filesystem::path> paths;
};

// A change, or an error of the notifier (a failed read of its queue).
using FsNotifyCallback = std::function<void(std::expected<FsChange, std::string>)>;

class FsNotifier {
 public:
  // Starts the reader thread. Fails with the operating-system error text.
  static std::expected<std::unique_ptr<FsNotifier>, std::string> create(FsNotifyCallback callback);

  FsNotifier(const FsNotifier&) = delete;
  FsNotifier& operator=(const FsNotifier&) = delete;
  // Stops the reader thread and waits for it; no callback runs afterwards.
  ~FsNotifier();

  // Any thread: watches `dir` and every folder below it. Fails with the operating-system error
  // text when `dir` itself cannot be watched; sub-folders that cannot be watched are passed over.
  std::expected<void, std::string> watch_recursive(const std::filesystem::path& dir);

  // Any thread: the same walk as after a lost queue, reporting files changed since `since`.
  void rescan(std::filesystem::file_time_type since);

  struct State;

 private:
  explicit FsNotifier(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace glimmerfold::platform
