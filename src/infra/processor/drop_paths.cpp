#include "infra/processor/drop_paths.hpp"

#include <sys/stat.h>

#include <set>
#include <utility>

#include "infra/config/format_table.hpp"
#include "infra/processor/work_files.hpp"
#include "infra/work/dir_listing.hpp"
#include "log.hpp"
#include "platform/os_error.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::processor {
namespace fs = std::filesystem;

namespace {

// Identity of a folder on disk, so the walk meets each folder once however links lead to it.
using DirId = std::pair<dev_t, ino_t>;

std::optional<DirId> dir_id(const fs::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return std::nullopt;
  return DirId{st.st_dev, st.st_ino};
}

// The lower-cased extension after the last dot; none for ".png", "a." or non-ASCII text. Only
// ASCII letters can lower-case into one of the supported names, so ASCII folding is enough.
std::optional<std::string> lower_extension(const fs::path& file) {
  const std::string name = file.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) return std::nullopt;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

// What a path is, links followed, looked at without opening it (opening a FIFO waits for a
// writer, and opening a device may act on it).
enum class Kind { missing, folder, regular, other };

Kind kind_followed(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return Kind::missing;
  if (S_ISDIR(st.st_mode)) return Kind::folder;
  return S_ISREG(st.st_mode) ? Kind::regular : Kind::other;
}

void log_not_listed(const fs::path& p) {
  log::get("glimmerfold_lib::commands::optimize")
      ->info("{} is not listed: it is not a regular file", platform::path_display(p));
}

// The file's path as the page can hold it. A name that is not UTF-8 is listed with U+FFFD in
// place of its bad bytes, and said so in the log: the listed name no longer opens the file, so the
// interface reports it as failed when it is taken up.
std::string listed_name(const fs::path& file) {
  std::string shown = platform::path_display(file);
  if (shown != file.native())
    log::get("glimmerfold_lib::commands::optimize")
        ->warn("file name is not valid UTF-8, listed as {}", shown);
  return shown;
}

void walk(const fs::path& dir, int depth, std::vector<std::string>& files, std::set<DirId>& seen) {
  if (depth > kMaxDropDepth) return;
  if (auto id = dir_id(dir); id && !seen.insert(*id).second) return;
  std::string error;
  auto listing = work::open_dir_listing(dir, error);
  if (!listing) {
    log::get("glimmerfold_lib::commands::optimize")
        ->warn("walk {} failed: {}", platform::path_display(dir), error);
    return;
  }
  while (auto entry = work::next_dir_entry(*listing)) {
    const fs::path& path = entry->path();
    const Kind kind = kind_followed(path);
    if (kind == Kind::folder) {
      walk(path, depth + 1, files, seen);
      continue;
    }
    auto ext = lower_extension(path);
    if (!ext || !is_supported_drop_extension(*ext) || is_work_file_name(path.filename().native()))
      continue;
    // A FIFO, a device or a link to one (or to nothing) named like a photo has no picture to
    // give: only regular files are listed.
    if (kind == Kind::regular)
      files.push_back(listed_name(path));
    else if (kind == Kind::other)
      log_not_listed(path);
  }
}

}  // namespace

bool is_supported_drop_extension(std::string_view lower_ext) {
  return config::is_input_extension(lower_ext);
}

void collect_dropped_files(const fs::path& dir, int depth, std::vector<std::string>& files) {
  std::set<DirId> seen;
  walk(dir, depth, files, seen);
}

bool is_listable_file(const fs::path& path) {
  if (kind_followed(path) != Kind::other) return true;
  log_not_listed(path);
  return false;
}

DropExpansion expand_drop_paths(const std::vector<std::string>& paths) {
  DropExpansion out;
  for (const auto& p : paths) {
    if (kind_followed(p) == Kind::folder) {
      collect_dropped_files(p, 0, out.files);
      out.directories.push_back(p);
    } else if (is_listable_file(p)) {
      out.files.push_back(p);
    }
  }
  return out;
}

}  // namespace glimmerfold::infra::processor
