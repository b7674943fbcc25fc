#pragma once
// The watch-folder service: one change notifier kept in step with the enabled watch folders of
// the settings, an event loop that waits until a path has been quiet and its file has settled,
// and a bounded pool that runs one watched job per accepted path.

#include <expected>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "guarded.hpp"
#include "infra/config/app_config.hpp"
#include "infra/json/record_fields.hpp"
#include "infra/vips/help_cache.hpp"
#include "infra/watcher/path_channel.hpp"
#include "infra/watcher/watched_job.hpp"
#include "platform/events.hpp"
#include "platform/fs_notify.hpp"
#include "platform/worker_pool.hpp"

namespace glimmerfold::infra::watcher {

// How one enabled folder came out of the last rebuild, or how its watch ended since: a state
// code of watcher/codes and, when it is not watched, the system's reason.
struct FolderWatchState {
  std::string code;
  std::string reason;
  bool operator==(const FolderWatchState&) const = default;
};

// Sent when an enabled folder's state changes (its watch ended, or a rebuild watches it again
// or not): {"dir", "state", "reason"}, as one entry of watch_status without the plan.
struct WatchStatePayload {
  std::string dir;
  std::string state;  // FolderWatchState::code
  std::string reason;
};

inline constexpr platform::Event<WatchStatePayload> kWatchStateEvent{"watch:state"};

// The events this header declares, for the interface's contract.
inline constexpr std::tuple kWatchServiceEvents{&kWatchStateEvent};

// The states of one handle's folders, and where a change of one is told.
struct FolderStates {
  Guarded<std::vector<FolderWatchState>> all;
  platform::EventSink* events = nullptr;  // the shell's, which outlives the service; null: none
};

}  // namespace glimmerfold::infra::watcher

namespace glimmerfold {

// The service as the last rebuild left it, kept in the state's watcher slot. When no folder
// could be watched it holds only the folders' states: no notifier, no loop. Releasing it stops
// the loop and the notifier and waits for their threads; the job pool goes to the next handle
// of a rebuild.
struct WatcherHandle {
  std::unique_ptr<platform::FsNotifier> watcher;
  std::vector<std::string> watched;                 // registered folder texts, sorted, unique
  std::vector<infra::config::WatchFolder> folders;  // enabled, non-blank, in settings order
  // One for each of `folders`; the notifier's thread marks a folder whose watch ended. Taken
  // after the slot's lock, never before it.
  std::shared_ptr<infra::watcher::FolderStates> states =
      std::make_shared<infra::watcher::FolderStates>();
  std::stop_source token;
  std::shared_ptr<infra::watcher::PathChannel> channel;
  std::shared_ptr<platform::WorkerPool> jobs;
  std::jthread loop;

  WatcherHandle() = default;
  WatcherHandle(const WatcherHandle&) = delete;
  WatcherHandle& operator=(const WatcherHandle&) = delete;
  ~WatcherHandle();
};

}  // namespace glimmerfold

namespace glimmerfold::infra::watcher {

struct WatchStatusEntry {
  std::string dir;
  std::string plan_name;
  std::string state;   // kWatchWatching, kWatchDirMissing or kWatchFailed
  std::string reason;  // the system's words when the folder is not watched, else empty
  bool operator==(const WatchStatusEntry&) const = default;
};

// The running service, or null.
using WatcherSlot = Guarded<std::shared_ptr<WatcherHandle>>;

// What the service uses of the application's shared state, lent by the app layer.
struct WatchState {
  // The live settings, owned with the rest of the state: the event loop holds them weakly, so a
  // running service never keeps the state alive.
  std::shared_ptr<Guarded<config::AppConfig>> live;
  WatcherSlot& slot;
  // The queue's help-text cache, which the watched jobs share.
  vips::SharedHelpCache help_cache;
};

// The caller's thread: rebuilds the service when the set of enabled folders changed. A folder
// that cannot be watched (missing, refused) is that folder's state, never a failure: the others
// are watched all the same, and the answer fails only when the state itself cannot be reached.
// Each folder whose state the rebuild changed is told as kWatchStateEvent.
std::expected<void, std::string> reconcile_watch_folders(
    const WatchState& state, std::shared_ptr<const WatchServices> services);

// The caller's thread, as a batch starts: rebuilds the service when an enabled folder that was
// missing is a folder again (a disk plugged back in), so that it is watched without a settings
// save. Otherwise it changes nothing and costs one look at each missing folder.
std::expected<void, std::string> rewatch_returned_folders(
    const WatchState& state, std::shared_ptr<const WatchServices> services);

// The enabled folders of the last rebuild, each with its plan name then and its state.
std::expected<std::vector<WatchStatusEntry>, std::string> watch_status(WatcherSlot& slot);

// The notifier's thread: passes created and changed files of the watched kinds to the loop.
void on_watch_event(PathChannel& channel,
                    const std::expected<platform::FsChange, std::string>& event);

// Whether `path` is a job and for which folder, under the current settings; none to skip.
std::optional<WatchJob> resolve_watch_job(Guarded<config::AppConfig>& live,
                                          const std::filesystem::path& path, RecentOutputs& recent,
                                          std::chrono::seconds window);

// Among `later` records that match `norm`, the one with the longest `dir` text wins (the later
// of equals); `first` takes part with its own length.
config::WatchFolder find_watch_folder(const std::vector<config::WatchFolder>& later,
                                      const config::WatchFolder& first,
                                      const std::filesystem::path& norm);

}  // namespace glimmerfold::infra::watcher

namespace glimmerfold::infra::json {

template <>
struct RecordInfo<watcher::WatchStatePayload> {
  using P = watcher::WatchStatePayload;
  static constexpr std::string_view kName = "WatchStatePayload";
  static constexpr std::tuple kFields{field("dir", &P::dir), field("state", &P::state),
                                      field("reason", &P::reason)};
};

}  // namespace glimmerfold::infra::json

namespace glimmerfold::infra::json {

template <>
struct RecordInfo<watcher::WatchStatusEntry> {
  using R = watcher::WatchStatusEntry;
  static constexpr std::string_view kName = "WatchStatusEntry";
  static constexpr std::tuple kFields{
      field("dir", &R::dir).required_in_answers(),
      field("planName", &R::plan_name).required_in_answers(),
      field("state", &R::state).required_in_answers(),
      field("reason", &R::reason),
  };
};

}  // namespace glimmerfold::infra::json
