#pragma once
// The queued file as every stage of its job sees it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "infra/config/format_table.hpp"

namespace glimmerfold::infra::work {

// Which file the source was when its backup copy was read: an overwrite replaces the source only
// while it is still that file, unchanged.
struct SourceIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;  // modification time, nanoseconds since the epoch
  bool operator==(const SourceIdentity&) const = default;
};

// One queued file, handed whole from the queue to the batch and on to its job.
struct QueueItem {
  std::string id;
  std::string name;
  std::string ext;
  // The format the copied bytes show (empty when none the program reads), whatever the name
  // says: the work copy's name, the job's format, loader, pages and animation go by it.
  config::InputFormat format{};
  std::filesystem::path source_path;
  std::filesystem::path
      backup_path;         // app_temp_dir / "glimmerfold.<uuid>.<its format's extension>"
  std::uint64_t size = 0;  // source length in bytes when it was queued
  std::optional<SourceIdentity> identity{};  // the source as its copy was read
  // The source's permission bits as its copy was read: no output is more open than they are.
  std::optional<std::uint32_t> mode{};
  bool operator==(const QueueItem&) const = default;
};

}  // namespace glimmerfold::infra::work
