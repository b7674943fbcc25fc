/*
 * Reduces paths to one comparable form and sorts them by name or age. Only the normalising step
 * reads the disk; the prefix test compares components as given, so both sides need the same form
 * beforehand.
 */
#include "infra/watcher/watch_paths.hpp"

#include <string>

#include "infra/config/format_table.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::watcher {
namespace fs = std::filesystem;

fs::path normalize_watch_path(const fs::path& path) {
  std::error_code ec;
  auto canonical = fs::canonical(path, ec);
  if (!ec) return canonical;
  if (path.has_parent_path() && path.has_filename()) {
    auto parent = fs::canonical(path.parent_path(), ec);
    if (!ec) return parent / path.filename();
  }
  return path;
}

bool is_component_prefix(const fs::path& prefix, const fs::path& path) {
  // A trailing separator adds an empty last component that names no folder.
  auto end = prefix.end();
  // "/in/" splits into "/", "in" and "", and that "" would never equal "a.png"; a bare root keeps
  // its only component.
  if (prefix.has_relative_path() && !prefix.has_filename()) --end;
  auto p = path.begin();
  for (auto it = prefix.begin(); it != end; ++it, ++p) {
    if (p == path.end() || *p != *it) return false;
  }
  // An empty prefix reaches this without a comparison and matches every path.
  return true;
}

bool is_watched_extension(const fs::path& path) {
  std::string name = path.filename().string();
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  auto ext = platform::ascii_lower(platform::path_display(name.substr(dot + 1)));
  return config::is_input_extension(ext);
}

bool is_job_work_file(const fs::path& path) {
  std::string name = path.filename().string();
  return name.find(".glimmerfold-tmp-") != std::string::npos ||
         name.find(".sharpen-tmp.") != std::string::npos ||
         name.find(".wm-tmp.") != std::string::npos;
}

void purge_recent_outputs(RecentOutputMap& outputs, Clock::time_point now,
                          std::chrono::seconds window) {
  std::erase_if(outputs, [&](const auto& entry) {
    // Whole seconds count: with a window of 5, 4.9 s truncates to 4 and stays. Entries stamped
    // time_point::max() give a negative age, so running jobs keep theirs.
    return std::chrono::duration_cast<std::chrono::seconds>(now - entry.second) >= window;
  });
}

}  // namespace glimmerfold::infra::watcher
