/*
 * Deletes leftovers of ended or interrupted work: backup copies named in run journals, old
 * temporary files, folders of ended tools and half-written saves. Each sweep opens a folder as an
 * OwnFolder, lists it once and filters the entries by type, owner and name; then an age, a lock or
 * a journal decides where one applies. A folder that cannot be opened or listed is skipped, so the
 * sweeps return nothing and only log. TempCleanupThread repeats the tool, app and data sweeps at
 * an interval until it is stopped.
 */
#include "infra/temp_cleanup/temp_cleanup.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <map>
#include <set>
#include <system_error>

#include "infra/config/data_dir.hpp"
#include "infra/temp_cleanup/own_files.hpp"
#include "infra/work/backup_copies.hpp"
#include "infra/work/temp_dir.hpp"
#include "log.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"

namespace glimmerfold::infra::temp_cleanup {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "glimmerfold_lib::infra::temp_cleanup";
constexpr std::array<std::string_view, 3> kAppTempPrefixes = {"screenshot_", "export_",
                                                              "glimmerfold."};
constexpr std::array<std::string_view, 2> kDataTmpPrefixes = {"export_", "listthumb_"};

// Seconds and nanoseconds are added first and then cast to the clock's own tick, which may be
// coarser than a nanosecond.
std::chrono::system_clock::time_point modified_at(const struct stat& info) {
  using namespace std::chrono;
  return system_clock::time_point(duration_cast<system_clock::duration>(
      seconds(info.st_mtim.tv_sec) + nanoseconds(info.st_mtim.tv_nsec)));
}

bool has_prefix(std::string_view name, std::span<const std::string_view> prefixes) {
  for (const auto prefix : prefixes)
    if (name.starts_with(prefix)) return true;
  return false;
}

bool is_run_journal_name(std::string_view name) {
  return name.starts_with(work::kRunJournalPrefix) && name.ends_with(work::kRunJournalSuffix);
}

// The copies a journal names and never released; none when its run still holds it.
std::optional<std::set<std::string>> copies_of_ended_run(const fs::path& journal) {
  const int fd = ::open(journal.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // Stays without a value when the lock is refused, which tells the caller to leave the journal
  // alone. An empty set means something else: the run has ended and left no copies, so the journal
  // itself can go.
  std::optional<std::set<std::string>> copies;
  // A run that is still going holds this lock, so getting it without waiting shows that the run
  // has ended.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    std::string text;
    char buffer[8192];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(n));
    copies.emplace();
    // An entry is a sign, a name and a NUL, and the entries are replayed in order: "+a", "+b",
    // "-a" leaves only b. A later "+" for a released name would put it back.
    for (std::size_t at = 0; at < text.size();) {
      const auto end = text.find('\0', at);
      if (end == std::string::npos) break;  // a cut-off last entry
      const std::string name = text.substr(at + 1, end - at - 1);
      if (text[at] == '+') copies->insert(name);
      if (text[at] == '-') copies->erase(name);
      at = end + 1;
    }
  }
  ::close(fd);
  return copies;
}

}  // namespace

void remove_copies_of_ended_runs(const fs::path& folder) {
  auto opened = OwnFolder::open(folder, /*require_own=*/true);
  if (!opened) return;
  auto entries = opened->entries();
  if (!entries) return;
  // The pointers refer to elements of `entries`, which must not change while the map is in use.
  // The map supplies the type and owner that remove_file checks for each name.
  std::map<std::string, const FolderEntry*> by_name;
  for (const auto& entry : *entries) by_name[entry.name] = &entry;
  std::size_t removed = 0;
  for (const auto& entry : *entries) {
    if (!S_ISREG(entry.info.st_mode) || !owned_by_me(entry.info)) continue;
    if (!is_run_journal_name(entry.name)) continue;
    const auto copies = copies_of_ended_run(folder / entry.name);
    if (!copies) continue;
    // The copies go before the journal. If the process stops halfway, the journal still names the
    // remaining copies for the next sweep, and names already gone are simply not found in the
    // listing.
    for (const auto& name : *copies) {
      // Only the work folder's own files: a name is never a path.
      const auto at = by_name.find(name);
      if (!name.starts_with("glimmerfold.") || at == by_name.end()) continue;
      // An empty error code means the file was removed, so only successes are counted.
      if (!opened->remove_file(*at->second)) ++removed;
    }
    (void)opened->remove_file(entry);
  }
  if (removed > 0)
    log::get(kTarget)->info("[TempCleanup] Removed {} backup copies left by an ended run from {}",
                            removed, quoted_path(folder));
}

void remove_stale_temp_files(const fs::path& folder, std::span<const std::string_view> prefixes,
                             std::chrono::system_clock::time_point now) {
  auto logger = log::get(kTarget);
  auto opened = OwnFolder::open(folder, /*require_own=*/true);
  if (!opened) {
    // A missing folder is the normal case; one of another user or a link is worth a word.
    if (opened.error() == std::errc::permission_denied ||
        opened.error() == std::errc::too_many_symbolic_link_levels ||
        opened.error() == std::errc::not_a_directory)
      logger->warn("[TempCleanup] skipped {}: not a private folder of this user",
                   quoted_path(folder));
    return;
  }
  auto entries = opened->entries();
  if (!entries) return;
  // A clock set to less than kStaleAge after the epoch would give a cutoff before it. The epoch is
  // used instead, and then only files dated earlier than that count as stale.
  const auto cutoff = now.time_since_epoch() > kStaleAge ? now - kStaleAge
                                                         : std::chrono::system_clock::time_point{};
  std::size_t removed = 0;
  for (const auto& entry : *entries) {
    if (!S_ISREG(entry.info.st_mode) || !owned_by_me(entry.info)) continue;
    if (!is_valid_utf8(entry.name) || !has_prefix(entry.name, prefixes)) continue;
    // The comparison is strict: a file modified exactly at the cutoff stays, and so does one dated
    // in the future.
    if (!(modified_at(entry.info) < cutoff)) continue;
    // An error leaves the file for a later sweep, without a log line or a count.
    if (opened->remove_file(entry)) continue;
    ++removed;
    logger->debug("[TempCleanup] Removed stale file: {}", quoted_path(folder / entry.name));
  }
  if (removed > 0)
    logger->info("[TempCleanup] Removed {} stale file(s) from {}", removed, quoted_path(folder));
}

void remove_stale_temp_files(const fs::path& folder, std::span<const std::string_view> prefixes) {
  remove_stale_temp_files(folder, prefixes, std::chrono::system_clock::now());
}

namespace {

// `require_own`: the folder is one of this user's alone, as the run folder is.
void remove_ended_tool_folders_in(const fs::path& folder, bool require_own) {
  auto opened = OwnFolder::open(folder, require_own);
  if (!opened) return;
  auto entries = opened->entries();
  if (!entries) return;
  std::size_t removed = 0;
  for (const auto& entry : *entries) {
    if (!S_ISDIR(entry.info.st_mode) || !owned_by_me(entry.info)) continue;
    if (!entry.name.starts_with(platform::kToolTempPrefix)) continue;
    if (!opened->remove_unlocked_tree(entry)) ++removed;
  }
  if (removed > 0)
    log::get(kTarget)->info("[TempCleanup] Removed {} temporary folder(s) of ended tools from {}",
                            removed, quoted_path(folder));
}

}  // namespace

// The folder itself may belong to another user, as a shared temporary folder does; its entries are
// still checked for their owner one by one.
void remove_ended_tool_folders(const fs::path& folder) {
  remove_ended_tool_folders_in(folder, /*require_own=*/false);
}

void remove_ended_tool_folders() {
  remove_ended_tool_folders_in(work::app_temp_dir(), /*require_own=*/true);
  // Where earlier versions made them.
  remove_ended_tool_folders_in(platform::system_temp_dir(), /*require_own=*/false);
}

// The journals are handled first, so copies of an ended run go at once, whatever their age. The
// second sweep then takes files with the app's prefixes only when they are stale.
void clean_app_temp_dir() {
  remove_copies_of_ended_runs(work::app_temp_dir());
  remove_stale_temp_files(work::app_temp_dir(), kAppTempPrefixes);
}

void clean_data_tmp_dir(const std::optional<fs::path>& data_dir) {
  if (!data_dir) return;
  remove_stale_temp_files(*data_dir / "tmp", kDataTmpPrefixes);
}

// Neither age nor a lock is checked, so this must run while no save is under way in the folder:
// the temporary file of a running save would match too. For example, ".settings.json.tmp-x1" is
// removed and "settings.json" stays.
void remove_replace_leftovers(const std::optional<fs::path>& data_dir) {
  if (!data_dir) return;
  auto opened = OwnFolder::open(*data_dir, /*require_own=*/true);
  if (!opened) return;
  auto entries = opened->entries();
  if (!entries) return;
  for (const auto& entry : *entries) {
    // The name a replace writes first: "." + the file's name + ".tmp-" + a random suffix.
    const std::string_view name = entry.name;
    if (!S_ISREG(entry.info.st_mode) || !owned_by_me(entry.info)) continue;
    if (!name.starts_with('.') || !name.contains(".json.tmp-")) continue;
    if (!opened->remove_file(entry))
      log::get(kTarget)->info("[TempCleanup] Removed an interrupted save: {}",
                              quoted_path(*data_dir / entry.name));
  }
}

std::optional<fs::path> resolve_data_dir() {
  auto dir = config::data_dir();
  return dir ? std::optional<fs::path>(*dir) : std::nullopt;
}

// The thread may enter run() before this constructor returns, so every member that run() reads has
// to be declared before `thread_`.
TempCleanupThread::TempCleanupThread(DataDirResolver data_dir, std::chrono::nanoseconds interval)
    : data_dir_(std::move(data_dir)), interval_(interval), thread_([this] { run(); }) {}

TempCleanupThread::~TempCleanupThread() {
  stop();
}

void TempCleanupThread::stop() {
  {
    // The flag changes under the mutex so that the thread cannot test it, miss the notification
    // and then sleep a whole interval.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Waits for a sweep in progress to finish. After the first stop the thread is no longer
  // joinable, so the call from the destructor does nothing more.
  if (thread_.joinable()) thread_.join();
}

void TempCleanupThread::run() {
  log::get(kTarget)->info("[TempCleanup] Periodic cleanup thread started (interval: 24h)");
  std::unique_lock lock(mutex_);
  while (true) {
    // The wait comes first, so the first sweep runs one interval after the start. A stop requested
    // during a sweep is seen here at once, because the condition is tested before sleeping.
    if (wake_.wait_for(lock, interval_, [this] { return stopping_; })) return;
    // Released for the slow file work, so that stop() can set its flag meanwhile. The wait needs
    // the lock held again.
    lock.unlock();
    remove_ended_tool_folders();
    clean_app_temp_dir();
    clean_data_tmp_dir(data_dir_ ? data_dir_() : std::nullopt);
    lock.lock();
  }
}

std::expected<std::unique_ptr<TempCleanupThread>, std::string> spawn_temp_cleanup_thread(
    DataDirResolver data_dir) {
  try {
    // The object lives on the heap because its thread keeps a pointer to it, so it must not move.
    // std::thread throws system_error when no thread can be started, which becomes the error text
    // below.
    return std::make_unique<TempCleanupThread>(std::move(data_dir), kSweepInterval);
  } catch (const std::system_error&) {
    return std::unexpected(std::string("failed to spawn thread"));
  }
}

}  // namespace glimmerfold::infra::temp_cleanup
