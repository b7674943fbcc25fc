#pragma once
// The queued file as every stage of its job sees it.

#include <cstdint>
#include <filesystem>
#include <string>

namespace glimmerfold::infra::work {

// One queued file, handed whole from the queue to the batch and on to its job.
struct QueueItem {
  std::string id;
  std::string name;
  std::string ext;
  std::string mime;
  std::filesystem::path source_path;
  std::filesystem::path backup_path;  // app_temp_dir / "glimmerfold.<uuid>.<ext>"
  std::uint64_t size = 0;             // source length in bytes when it was queued
  bool operator==(const QueueItem&) const = default;
};

}  // namespace glimmerfold::infra::work
