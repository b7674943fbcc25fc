#pragma once
// Sweeps stale work files, exports and list thumbnails out of the application's temporary
// folder and the data folder's tmp folder: at start and then every 24 hours on its own thread.

#include <chrono>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

namespace glimmerfold::infra::temp_cleanup {

// Files last modified longer ago than this are stale.
inline constexpr std::chrono::seconds kStaleAge{86400};
inline constexpr std::chrono::hours kSweepInterval{24};

// Removes the regular files of this user directly in `folder` whose names are valid UTF-8,
// begin with one of `prefixes` (exact case) and were last modified before `now` minus
// kStaleAge. Folders, links and files of other users stay; a folder that is a link or
// belongs to another user is not swept at all.
void remove_stale_temp_files(const std::filesystem::path& folder,
                             std::span<const std::string_view> prefixes,
                             std::chrono::system_clock::time_point now);
void remove_stale_temp_files(const std::filesystem::path& folder,
                             std::span<const std::string_view> prefixes);

// Removes the backup copies that runs which ended without removing them (a crash, a kill) named
// in their journals in `folder` (infra/work/backup_copies.hpp), and those journals. A journal
// that a running process holds locked is left alone, with its copies.
void remove_copies_of_ended_runs(const std::filesystem::path& folder);

// Removes the private temporary folders of child tools (platform::kToolTempPrefix) that this
// user's ended runs left directly in `folder`: a run holds a lock on each folder while its tool
// runs, so a folder nobody holds is one whose program ended without removing it (a crash, a
// kill), whatever its age. Folders of other users, links and other names stay.
void remove_ended_tool_folders(const std::filesystem::path& folder);
// The same in the run folder (work::app_temp_dir), where the children's folders are made, and
// in the system temporary folder, where earlier versions made them.
void remove_ended_tool_folders();

// Sweeps the application's work folder (work::app_temp_dir): the copies of ended runs, then
// stale "screenshot_", "export_" and "glimmerfold." files.
void clean_app_temp_dir();
// Sweeps `data_dir`/tmp for "export_" and "listthumb_" files; no data folder: nothing.
void clean_data_tmp_dir(const std::optional<std::filesystem::path>& data_dir);

// The data folder of infra::config::data_dir, or nullopt when it cannot be resolved.
std::optional<std::filesystem::path> resolve_data_dir();

// Removes the half-written temporary files of atomic replaces (".settings.json.tmp-<x>" and the
// like) that a kill during a save left in the data folder. Runs at start, before any save.
void remove_replace_leftovers(const std::optional<std::filesystem::path>& data_dir);

// The data folder, or nullopt when it cannot be resolved; asked afresh at every sweep.
using DataDirResolver = std::function<std::optional<std::filesystem::path>()>;

// The periodic sweep: one thread that sweeps both folders and the ended tool folders every
// `interval` (the first sweep one interval after the start) until stop() or destruction, which wake
// it and join it.
class TempCleanupThread {
 public:
  TempCleanupThread(DataDirResolver data_dir, std::chrono::nanoseconds interval);
  ~TempCleanupThread();
  TempCleanupThread(const TempCleanupThread&) = delete;
  TempCleanupThread& operator=(const TempCleanupThread&) = delete;

  // Any thread but the sweep thread: returns once the thread has ended.
  void stop();

 private:
  void run();  // the sweep thread's body

  DataDirResolver data_dir_;
  std::chrono::nanoseconds interval_;
  std::mutex mutex_;  // guards stopping_
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

// Starts the 24-hour sweep; "failed to spawn thread" when no thread can be started.
std::expected<std::unique_ptr<TempCleanupThread>, std::string> spawn_temp_cleanup_thread(
    DataDirResolver data_dir = resolve_data_dir);

}  // namespace glimmerfold::infra::temp_cleanup
