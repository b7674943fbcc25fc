/*
 * Lists the temporary folder once and removes the updater leftovers of earlier days through the
 * same open folder. An unreadable folder ends the run with a warning, while an entry that cannot
 * be removed is logged and the loop goes on. Callers hear of neither, so a failed cleaning does
 * not stop them.
 */
#include "infra/updater_clean/updater_clean.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>

#include "infra/temp_cleanup/own_files.hpp"
#include "log.hpp"
#include "platform/fs.hpp"
#include "platform/os_error.hpp"

namespace glimmerfold::infra::updater_clean {
namespace fs = std::filesystem;
using temp_cleanup::OwnFolder;

void clean_updater_temp_in(const fs::path& temp_dir, std::string_view today) {
  auto logger = log::get("glimmerfold_lib::infra::updater_clean");
  // The system temporary folder belongs to root; only what lies in it must be ours.
  auto folder = OwnFolder::open(temp_dir, /*require_own=*/false);
  auto entries = folder ? folder->entries()
                        : std::expected<std::vector<temp_cleanup::FolderEntry>, std::error_code>(
                              std::unexpected(folder.error()));
  if (!entries) {
    logger->warn("updater clean: failed to read temp dir {}: {}", temp_dir.string(),
                 platform::os_error_text(entries.error()));
    return;
  }
  for (const auto& entry : *entries) {
    const std::string_view name = entry.name;
    // A name carrying today's date is kept, since an update of today may still use it. An empty
    // `today` is contained in every name, so nothing would be removed.
    if (!name.starts_with("Glimmerfold") || !name.contains("updater") || name.contains(today))
      continue;
    const bool is_folder = S_ISDIR(entry.info.st_mode);
    // Pipes, sockets and devices are passed over here, whatever their names.
    if ((!is_folder && !S_ISREG(entry.info.st_mode)) || !temp_cleanup::owned_by_me(entry.info))
      continue;
    // The joined path serves the log lines only; the removal below works on the folder and its
    // entry.
    const fs::path path = temp_dir / entry.name;
    const auto ec = is_folder ? folder->remove_tree(entry) : folder->remove_file(entry);
    if (ec) {
      logger->warn("updater clean: failed to remove {}: {}", path.string(),
                   platform::os_error_text(ec));
    } else {
      logger->info("updater clean: removed {}", path.string());
    }
  }
}

void clean_updater_temp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  clean_updater_temp_in(platform::system_temp_dir(), fmt::format("{:%Y%m%d}", local));
}

}  // namespace glimmerfold::infra::updater_clean
