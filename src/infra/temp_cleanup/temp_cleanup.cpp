#include "infra/temp_cleanup/temp_cleanup.hpp"

#include <sys/stat.h>

#include <array>
#include <system_error>

#include "infra/config/data_dir.hpp"
#include "infra/temp_cleanup/own_files.hpp"
#include "infra/work/temp_dir.hpp"
#include "log.hpp"

namespace glimmerfold::infra::temp_cleanup {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "glimmerfold_lib::infra::temp_cleanup";
constexpr std::array<std::string_view, 3> kAppTempPrefixes = {"screenshot_", "export_",
                                                              "glimmerfold."};
constexpr std::array<std::string_view, 2> kDataTmpPrefixes = {"export_", "listthumb_"};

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

}  // namespace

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
  const auto cutoff = now.time_since_epoch() > kStaleAge ? now - kStaleAge
                                                         : std::chrono::system_clock::time_point{};
  std::size_t removed = 0;
  for (const auto& entry : *entries) {
    if (!S_ISREG(entry.info.st_mode) || !owned_by_me(entry.info)) continue;
    if (!is_valid_utf8(entry.name) || !has_prefix(entry.name, prefixes)) continue;
    if (!(modified_at(entry.info) < cutoff)) continue;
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

void clean_app_temp_dir() {
  remove_stale_temp_files(work::app_temp_dir(), kAppTempPrefixes);
}

void clean_data_tmp_dir(const std::optional<fs::path>& data_dir) {
  if (!data_dir) return;
  remove_stale_temp_files(*data_dir / "tmp", kDataTmpPrefixes);
}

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

TempCleanupThread::TempCleanupThread(DataDirResolver data_dir, std::chrono::nanoseconds interval)
    : data_dir_(std::move(data_dir)), interval_(interval), thread_([this] { run(); }) {}

TempCleanupThread::~TempCleanupThread() {
  stop();
}

void TempCleanupThread::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TempCleanupThread::run() {
  log::get(kTarget)->info("[TempCleanup] Periodic cleanup thread started (interval: 24h)");
  std::unique_lock lock(mutex_);
  while (true) {
    if (wake_.wait_for(lock, interval_, [this] { return stopping_; })) return;
    lock.unlock();
    clean_app_temp_dir();
    clean_data_tmp_dir(data_dir_ ? data_dir_() : std::nullopt);
    lock.lock();
  }
}

std::expected<std::unique_ptr<TempCleanupThread>, std::string> spawn_temp_cleanup_thread(
    DataDirResolver data_dir) {
  try {
    return std::make_unique<TempCleanupThread>(std::move(data_dir), kSweepInterval);
  } catch (const std::system_error&) {
    return std::unexpected(std::string("failed to spawn thread"));
  }
}

}  // namespace glimmerfold::infra::temp_cleanup
