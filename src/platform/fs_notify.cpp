#include "platform/fs_notify.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/os_error.hpp"

namespace glimmerfold::platform {
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kWatchMask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB |
                                     IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE | IN_DELETE_SELF |
                                     IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
// What ends a folder's own watch; the kernel adds IN_UNMOUNT to every watch of a file system
// that goes away, then IN_IGNORED.
constexpr std::uint32_t kGoneMask = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

FsChangeKind kind_of(std::uint32_t mask) {
  if (mask & (IN_CREATE | IN_MOVED_TO)) return FsChangeKind::create;
  if (mask & IN_MODIFY) return FsChangeKind::written;
  if (mask & IN_CLOSE_WRITE) return FsChangeKind::closed;
  // A rename inside the tree reports both names as changed, as the filter expects.
  if (mask & (IN_ATTRIB | IN_MOVED_FROM)) return FsChangeKind::modify;
  if (mask & IN_DELETE) return FsChangeKind::remove;
  return FsChangeKind::other;
}

bool is_below_or_same(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

}  // namespace

struct FsNotifier::State {
  int inotify_fd = -1;
  int wake_fd = -1;
  FsNotifyCallback callback;
  std::mutex mutex;  // guards `folders` and `roots`; taken by callers and the reader thread
  std::map<int, fs::path> folders;
  std::vector<fs::path> roots;
  std::jthread reader;

  ~State() {
    if (reader.joinable()) {
      reader.request_stop();
      std::uint64_t one = 1;
      (void)!::write(wake_fd, &one, sizeof one);
      reader.join();
    }
    if (inotify_fd >= 0) ::close(inotify_fd);
    if (wake_fd >= 0) ::close(wake_fd);
  }

  // Any thread. Adds one folder's watch; the error text on failure.
  std::expected<void, std::string> add_one(const fs::path& dir) {
    int wd = ::inotify_add_watch(inotify_fd, dir.c_str(), kWatchMask);
    if (wd < 0) return std::unexpected(os_error_text(errno));
    std::lock_guard lock(mutex);
    folders[wd] = dir;
    return {};
  }

  // Any thread. Watches every folder below `dir`; with `report_files`, files found there are
  // reported as created (only those changed at `since` or later when it is given).
  void add_below(const fs::path& dir, bool report_files,
                 std::optional<fs::file_time_type> since = std::nullopt) {
    std::vector<fs::path> found;
    std::error_code ec;
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code type_ec;
      if (it->is_symlink(type_ec)) {
        it.disable_recursion_pending();
        continue;
      }
      if (it->is_directory(type_ec)) {
        (void)add_one(it->path());
      } else if (report_files && it->is_regular_file(type_ec)) {
        std::error_code time_ec;
        if (since && it->last_write_time(time_ec) < *since) continue;
        found.push_back(it->path());
      }
    }
    if (!found.empty()) callback(FsChange{FsChangeKind::create, std::move(found)});
  }

  void forget_below(const fs::path& dir) {
    std::lock_guard lock(mutex);
    for (auto it = folders.begin(); it != folders.end();) {
      if (is_below_or_same(it->second, dir)) {
        ::inotify_rm_watch(inotify_fd, it->first);
        it = folders.erase(it);
      } else {
        ++it;
      }
    }
  }

  void rescan(fs::file_time_type since) {
    std::vector<fs::path> copy;
    {
      std::lock_guard lock(mutex);
      copy = roots;
    }
    for (const auto& root : copy) {
      (void)add_one(root);
      add_below(root, true, since);
    }
  }

  // The reader thread.
  void read_loop(std::stop_token stop) {
    alignas(inotify_event) std::array<char, 64 * 1024> buffer{};
    auto last_read = fs::file_time_type::clock::now();
    while (!stop.stop_requested()) {
      std::array<pollfd, 2> fds{{{inotify_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}}};
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        callback(std::unexpected(os_error_text(errno)));
        return;
      }
      if (stop.stop_requested()) return;
      if (!(fds[0].revents & POLLIN)) continue;
      ssize_t n = ::read(inotify_fd, buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        callback(std::unexpected(os_error_text(errno)));
        return;
      }
      auto read_at = fs::file_time_type::clock::now();
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        handle(*event, last_read);
      }
      last_read = read_at;
    }
  }

  void handle(const inotify_event& event, fs::file_time_type last_read) {
    if (event.mask & IN_Q_OVERFLOW) {
      // Changes were lost: everything touched since the last complete read may be new.
      rescan(last_read - std::chrono::seconds(1));
      return;
    }
    fs::path folder;
    bool root_gone = false;
    {
      std::lock_guard lock(mutex);
      auto it = folders.find(event.wd);
      if (it == folders.end()) return;
      if (event.mask & IN_IGNORED) {
        folders.erase(it);
        return;
      }
      folder = it->second;
      // A root that went is said once; a sub-folder's own end is seen by its parent's watch.
      if ((event.mask & kGoneMask) && std::erase(roots, folder) > 0) root_gone = true;
    }
    if (root_gone) {
      // A moved folder keeps its watches under the old names: they would report wrong paths.
      forget_below(folder);
      callback(FsChange{FsChangeKind::root_gone, {folder}});
      return;
    }
    fs::path path = event.len > 0 ? folder / event.name : folder;
    if (event.mask & IN_ISDIR) {
      if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
        // Watch first, then scan: a file written in between is reported twice, never lost.
        if (add_one(path)) add_below(path, true);
      } else if (event.mask & IN_MOVED_FROM) {
        forget_below(path);
      }
      return;
    }
    auto kind = kind_of(event.mask);
    if (kind != FsChangeKind::other) callback(FsChange{kind, {path}});
  }
};

std::expected<std::unique_ptr<FsNotifier>, std::string> FsNotifier::create(
    FsNotifyCallback callback) {
  auto state = std::make_unique<State>();
  state->callback = std::move(callback);
  state->inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (state->inotify_fd < 0) return std::unexpected(os_error_text(errno));
  state->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (state->wake_fd < 0) return std::unexpected(os_error_text(errno));
  State* raw = state.get();
  state->reader = std::jthread([raw](std::stop_token stop) { raw->read_loop(stop); });
  return std::unique_ptr<FsNotifier>(new FsNotifier(std::move(state)));
}

FsNotifier::FsNotifier(std::unique_ptr<State> state) : state_(std::move(state)) {}
FsNotifier::~FsNotifier() = default;

std::expected<void, std::string> FsNotifier::watch_recursive(const fs::path& dir) {
  if (auto added = state_->add_one(dir); !added) return added;
  {
    std::lock_guard lock(state_->mutex);
    state_->roots.push_back(dir);
  }
  state_->add_below(dir, false);
  return {};
}

void FsNotifier::rescan(fs::file_time_type since) {
  state_->rescan(since);
}

}  // namespace glimmerfold::platform
