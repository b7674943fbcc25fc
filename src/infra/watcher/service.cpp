#include "infra/watcher/service.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include "infra/config/locale.hpp"
#include "infra/config/plan_settings.hpp"
#include "infra/json/record_value.hpp"
#include "infra/processor/work_files.hpp"
#include "infra/watcher/codes.hpp"
#include "log.hpp"
#include "platform/os_error.hpp"
#include "platform/text.hpp"

namespace glimmerfold {

WatcherHandle::~WatcherHandle() {
  token.request_stop();
  if (channel) channel->close();
  if (loop.joinable()) {
    // The loop may hold the last reference to the state for a moment; it cannot join itself.
    if (loop.get_id() == std::this_thread::get_id()) {
      loop.detach();
    } else {
      loop.join();
    }
  }
  watcher.reset();
}

}  // namespace glimmerfold

namespace glimmerfold::infra::watcher {
namespace fs = std::filesystem;

namespace {

auto logger() {
  return log::get(kLogTarget);
}

bool matches(const config::WatchFolder& folder, const fs::path& norm) {
  if (!folder.enable || folder.dir.empty()) return false;
  auto dir = normalize_watch_path(folder.dir);
  return !dir.empty() && is_component_prefix(dir, norm);
}

// A file whose quiet period ended, waiting for its size and time to hold.
struct Settling {
  WatchJob job;
  FileSnapshot snapshot;
  Clock::time_point due;
};

// The event loop of one watcher, on its own thread; ends on `stop` or when the channel closes.
void run_watch_event_loop(std::weak_ptr<Guarded<config::AppConfig>> weak_live,
                          std::shared_ptr<PathChannel> channel, std::stop_token stop,
                          std::shared_ptr<const WatchServices> services,
                          platform::WorkerPool* jobs) {
  const auto& timings = services->timings;
  std::map<fs::path, Clock::time_point> pending;
  // Files written through a descriptor not closed yet: a writer that pauses still holds them,
  // so they wait for its close (or for `open_writer` without a word of it) however quiet.
  std::set<fs::path> writing;
  std::vector<Settling> settling;
  // Files whose job has started, as they were then: a later notification that changed nothing
  // (opened and closed for writing without a write, or one the kernel delivered late) starts
  // no second job for the same file.
  std::map<fs::path, std::pair<FileSnapshot, Clock::time_point>> started;
  auto recent = std::make_shared<RecentOutputs>();
  auto next_tick = Clock::now() + timings.tick;
  while (!stop.stop_requested()) {
    fs::path path;
    PathNote note = PathNote::changed;
    auto received = channel->receive(path, next_tick, stop, &note);
    if (received == PathChannel::Received::closed) break;
    if (received == PathChannel::Received::path) {
      if (note == PathNote::written) writing.insert(path);
      if (note == PathNote::closed) writing.erase(path);
      pending[std::move(path)] = Clock::now();
      continue;
    }
    auto now = Clock::now();
    next_tick = now + timings.tick;

    // Files that kept size and time start their job; those still changing wait again.
    std::erase_if(settling, [&](Settling& s) {
      if (now < s.due) return false;
      auto again = read_file_snapshot(s.job.path);
      if (!again) return true;
      // A newer notification waits out its own quiet time.
      if (pending.contains(s.job.path)) return true;
      if (*again != s.snapshot) {
        pending[s.job.path] = now;
        return true;
      }
      started[s.job.path] = {s.snapshot, now};
      // A watched-job thread runs it; nothing cancels it, a rebuild included.
      jobs->submit([job = std::move(s.job), services, recent] {
        process_watched_file(job, *services, *recent);
      });
      return true;
    });

    std::erase_if(started, [&](const auto& entry) {
      return now - entry.second.second > timings.recent_window;
    });

    std::vector<fs::path> settled;
    for (const auto& [p, at] : pending) {
      const bool held = writing.contains(p) && now - at < timings.open_writer;
      if (now - at >= timings.quiet && !held) settled.push_back(p);
    }
    for (const auto& p : settled) {
      pending.erase(p);
      writing.erase(p);
      auto live = weak_live.lock();
      if (!live) continue;
      auto job = resolve_watch_job(*live, p, *recent, timings.recent_window);
      live.reset();
      if (!job) continue;
      auto snapshot = read_file_snapshot(job->path);
      if (!snapshot) continue;
      if (auto it = started.find(job->path); it != started.end() && it->second.first == *snapshot)
        continue;
      settling.push_back({std::move(*job), *snapshot, now + timings.settle});
    }
  }
  // Paths that had not settled are never handled; later sends are dropped.
  channel->close();
}

// The state of a folder whose registration failed with `error`.
FolderWatchState unwatched(const std::string& dir, std::string error) {
  std::error_code ec;
  const bool missing = fs::status(dir, ec).type() == fs::file_type::not_found;
  return {std::string(missing ? kWatchDirMissing : kWatchFailed), std::move(error)};
}

// Tells the page that `dir` is now in `state`; a page that is not listening loses nothing,
// since watch_status answers the same.
void tell_state(platform::EventSink* events, const std::string& dir,
                const FolderWatchState& state) {
  if (!events) return;
  if (auto sent =
          events->emit(kWatchStateEvent,
                       WatchStatePayload{.dir = dir, .state = state.code, .reason = state.reason});
      !sent)
    logger()->debug("{} for {} not sent: {}", kWatchStateEvent.name().text(), dir, sent.error());
}

// The notifier's thread: a watched folder went (removed, moved away, its disk unmounted). Its
// rows say so until a rebuild finds it again.
void mark_watch_ended(FolderStates& states, const std::vector<std::string>& dirs,
                      const fs::path& root) {
  auto ended = unwatched(root.string(), "the folder was moved or its disk removed while watched");
  if (ended.code == kWatchDirMissing) ended.reason = platform::os_error_text(ENOENT);
  (void)states.all.with([&](std::vector<FolderWatchState>& all) {
    for (std::size_t i = 0; i < all.size() && i < dirs.size(); ++i) {
      if (dirs[i] == root.string()) all[i] = ended;
    }
  });
  // Said once the rows hold it, so whoever reads the line or hears the event finds the state.
  logger()->warn("watch {} ended: {}", root.string(), ended.reason);
  tell_state(states.events, root.string(), ended);
}

// Each folder of `handle` (null: none) with its state, the first record of a folder listed
// twice standing for both.
std::map<std::string, FolderWatchState> states_by_dir(const WatcherHandle* handle) {
  std::map<std::string, FolderWatchState> by_dir;
  if (!handle) return by_dir;
  auto states = handle->states->all.with([](const auto& all) { return all; });
  if (!states) return by_dir;
  for (std::size_t i = 0; i < handle->folders.size() && i < states->size(); ++i)
    by_dir.emplace(handle->folders[i].dir, (*states)[i]);
  return by_dir;
}

bool all_watching(const WatcherHandle& handle) {
  auto all = handle.states->all.with([](const std::vector<FolderWatchState>& states) {
    return std::ranges::all_of(states, [](const auto& s) { return s.code == kWatchWatching; });
  });
  return all && *all;
}

// Under the handle's lock: replaces the handle with one for `kept`, which runs a watcher for
// every folder that could be registered and keeps the state of each.
void rebuild(std::shared_ptr<WatcherHandle>& slot, const WatchState& state,
             std::vector<config::WatchFolder>& kept, const std::vector<std::string>& wanted,
             const std::shared_ptr<const WatchServices>& services) {
  // A handle that watches nothing is only the folders' states, and one whose folder went is
  // short of it: every request tries again.
  if (slot && !wanted.empty() && slot->watched == wanted && all_watching(*slot)) return;

  // Jobs outlive a rebuild: their pool, and with it the bound on them, passes to the next handle.
  std::shared_ptr<platform::WorkerPool> jobs;
  if (slot) {
    logger()->info("watch folders changed, rebuilding watcher");
    jobs = std::move(slot->jobs);
    slot.reset();
  }
  if (wanted.empty()) return;

  auto handle = std::make_shared<WatcherHandle>();
  handle->states->events = services->events;
  handle->jobs = std::move(jobs);
  handle->channel = std::make_shared<PathChannel>();
  const auto keep_states_only = [&] {
    handle->watcher.reset();
    handle->folders = std::move(kept);
    slot = std::move(handle);
  };
  std::vector<std::string> dirs;
  for (const auto& folder : kept) dirs.push_back(folder.dir);
  auto notifier = platform::FsNotifier::create(
      [channel = handle->channel, states = handle->states,
       dirs = std::move(dirs)](const std::expected<platform::FsChange, std::string>& event) {
        if (event && event->kind == platform::FsChangeKind::root_gone) {
          for (const auto& root : event->paths) mark_watch_ended(*states, dirs, root);
          return;
        }
        on_watch_event(*channel, event);
      });
  if (!notifier) {
    logger()->warn("watch folders cannot be watched: {}", notifier.error());
    (void)handle->states->all.with([&](auto& all) {
      all.assign(kept.size(), {std::string(kWatchFailed), notifier.error()});
    });
    keep_states_only();
    return;
  }
  handle->watcher = std::move(*notifier);

  // The states are in place before the first folder is watched: its watch may end at once.
  (void)handle->states->all.with([&](auto& all) {
    all.assign(kept.size(), {std::string(kWatchWatching), ""});
  });
  std::vector<std::string> watched;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const auto& folder = kept[i];
    if (auto ok = handle->watcher->watch_recursive(folder.dir); ok) {
      watched.push_back(folder.dir);
    } else {
      logger()->warn("watch {} failed: {}", folder.dir, ok.error());
      auto failed = unwatched(folder.dir, std::move(ok.error()));
      (void)handle->states->all.with([&](auto& all) { all[i] = failed; });
    }
  }
  if (watched.empty()) {
    logger()->warn("no watch folder could be watched");
    keep_states_only();
    return;
  }
  std::ranges::sort(watched);
  watched.erase(std::unique(watched.begin(), watched.end()), watched.end());

  if (!handle->jobs)
    handle->jobs = std::make_shared<platform::WorkerPool>(watch_job_permits(*services));
  handle->loop = std::jthread([weak = std::weak_ptr<Guarded<config::AppConfig>>(state.live),
                               channel = handle->channel, services, pool = handle->jobs.get(),
                               token = handle->token.get_token()](std::stop_token) {
    // The watcher's event loop thread.
    run_watch_event_loop(weak, channel, token, services, pool);
  });

  std::string joined;
  for (const auto& dir : watched) joined += (joined.empty() ? "" : ", ") + dir;
  logger()->info("watching {} folder(s): {}", watched.size(), joined);
  handle->watched = std::move(watched);
  handle->folders = std::move(kept);
  slot = std::move(handle);
}

}  // namespace

void on_watch_event(PathChannel& channel,
                    const std::expected<platform::FsChange, std::string>& event) {
  if (!event) return;
  using K = platform::FsChangeKind;
  PathNote note = PathNote::changed;
  if (event->kind == K::written) {
    note = PathNote::written;
  } else if (event->kind == K::closed) {
    note = PathNote::closed;
  } else if (event->kind != K::create && event->kind != K::modify && event->kind != K::any) {
    return;
  }
  for (const auto& path : event->paths) {
    if (is_watched_extension(path)) (void)channel.send(path, note);
  }
}

config::WatchFolder find_watch_folder(const std::vector<config::WatchFolder>& later,
                                      const config::WatchFolder& first, const fs::path& norm) {
  const config::WatchFolder* best = &first;
  for (const auto& folder : later) {
    if (matches(folder, norm) && folder.dir.size() >= best->dir.size()) best = &folder;
  }
  return *best;
}

std::optional<WatchJob> resolve_watch_job(Guarded<config::AppConfig>& live, const fs::path& path,
                                          RecentOutputs& recent, std::chrono::seconds window) {
  auto norm = normalize_watch_path(path);
  if (is_job_work_file(norm)) return std::nullopt;
  // What the program wrote there (a batch of the window's queue included) is its own output.
  if (processor::is_own_output(norm)) return std::nullopt;
  auto seen = recent.with([&](RecentOutputMap& map) {
    purge_recent_outputs(map, Clock::now(), window);
    return map.contains(norm);
  });
  if (seen && *seen) return std::nullopt;

  auto copied = live.with([](config::AppConfig& settings) { return settings; });
  if (!copied) return std::nullopt;
  config::AppConfig settings = std::move(*copied);
  const auto& folders = settings.watch_folders;
  auto first = std::ranges::find_if(folders, [&](const auto& f) { return matches(f, norm); });
  if (first == folders.end()) return std::nullopt;
  auto folder = find_watch_folder({first + 1, folders.end()}, *first, norm);

  std::vector<fs::path> out_dirs;
  out_dirs.push_back(normalize_watch_path(settings.default_out_dir.empty()
                                              ? config::default_output_dir()
                                              : fs::path(settings.default_out_dir)));
  for (const auto& plan : settings.plans) {
    if (plan.name != folder.plan_name) continue;
    auto dir = config::plan_filter_text(plan.groups, "save-as", "outDir", "");
    if (!dir.empty()) out_dirs.push_back(normalize_watch_path(dir));
    break;
  }
  for (const auto& dir : out_dirs) {
    if (!dir.empty() && is_component_prefix(dir, norm)) return std::nullopt;
  }
  return WatchJob{std::move(settings), std::move(folder), std::move(norm)};
}

std::expected<void, std::string> reconcile_watch_folders(
    const WatchState& state, std::shared_ptr<const WatchServices> services) {
  auto copied = state.live->with([](config::AppConfig& live) {
    std::vector<config::WatchFolder> enabled;
    for (const auto& folder : live.watch_folders) {
      if (folder.enable && !platform::trim_unicode_space(folder.dir).empty()) {
        enabled.push_back(folder);
      }
    }
    return enabled;
  });
  if (!copied) return std::unexpected(copied.error());
  std::vector<config::WatchFolder> kept = std::move(*copied);
  std::vector<std::string> wanted;
  for (const auto& folder : kept) wanted.push_back(folder.dir);
  std::ranges::sort(wanted);
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());

  // Watched jobs share the queue's help-text cache, so vips is asked once per operation.
  if (services->help_cache != state.help_cache) {
    auto shared = std::make_shared<WatchServices>(*services);
    shared->help_cache = state.help_cache;
    services = std::move(shared);
  }

  // The handle's lock is held for the whole rebuild; watch_status waits meanwhile. The page
  // hears of every folder whose state the rebuild changed once the lock is released.
  std::map<std::string, FolderWatchState> changed;
  auto rebuilt = state.slot.with([&](std::shared_ptr<WatcherHandle>& slot) {
    auto before = states_by_dir(slot.get());
    rebuild(slot, state, kept, wanted, services);
    for (auto& [dir, now] : states_by_dir(slot.get())) {
      auto was = before.find(dir);
      if (was == before.end() || was->second != now) changed.emplace(dir, std::move(now));
    }
  });
  if (!rebuilt) return rebuilt;
  for (const auto& [dir, now] : changed) tell_state(services->events, dir, now);
  return {};
}

std::expected<void, std::string> rewatch_returned_folders(
    const WatchState& state, std::shared_ptr<const WatchServices> services) {
  // Only a folder that was missing: one that exists and was refused (no permission, a file)
  // would be refused again, and a rebuild also drops the paths that other folders have pending.
  auto back = state.slot.with([](std::shared_ptr<WatcherHandle>& slot) {
    if (!slot) return false;
    auto states = slot->states->all.with([](const auto& all) { return all; });
    if (!states) return false;
    for (std::size_t i = 0; i < slot->folders.size() && i < states->size(); ++i) {
      std::error_code ec;
      if ((*states)[i].code == kWatchDirMissing && fs::is_directory(slot->folders[i].dir, ec))
        return true;
    }
    return false;
  });
  if (!back) return std::unexpected(back.error());
  if (!*back) return {};
  logger()->info("a missing watch folder is back; watching again");
  return reconcile_watch_folders(state, std::move(services));
}

std::expected<std::vector<WatchStatusEntry>, std::string> watch_status(WatcherSlot& slot) {
  return slot.with([](std::shared_ptr<WatcherHandle>& handle) {
    std::vector<WatchStatusEntry> entries;
    if (!handle) return entries;
    auto states = handle->states->all.with([](const auto& all) { return all; });
    if (!states) return entries;
    for (std::size_t i = 0; i < handle->folders.size() && i < states->size(); ++i) {
      const auto& folder = handle->folders[i];
      const auto& state = (*states)[i];
      entries.push_back({folder.dir, folder.plan_name, state.code, state.reason});
    }
    return entries;
  });
}

}  // namespace glimmerfold::infra::watcher
