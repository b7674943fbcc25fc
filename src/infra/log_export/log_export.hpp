#pragma once
// Packs the ".log" files of the logs folder into "logs_<local time>.zip" in the same folder.

#include <ctime>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace glimmerfold::infra::log_export {

// The regular files directly in `logs_dir` whose extension is exactly "log", sorted by path.
// Links are not followed; entries that cannot be read are skipped.
std::expected<std::vector<std::filesystem::path>, std::string> collect_log_files(
    const std::filesystem::path& logs_dir);

// Writes the archive named after `now` (local time, "%Y%m%d_%H%M%S") and returns its path.
// Every entry carries its bare name, Deflate, 1980-01-01 00:00:00 and mode 0644. After a
// failure past its creation the archive stays, valid, with the entries written before it.
std::expected<std::filesystem::path, std::string> export_logs_zip(
    const std::filesystem::path& logs_dir, std::time_t now);
std::expected<std::filesystem::path, std::string> export_logs_zip(
    const std::filesystem::path& logs_dir);

}  // namespace glimmerfold::infra::log_export
