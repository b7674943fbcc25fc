#pragma once
// Turns dropped or chosen folders into the list of files the pipeline can take: a depth-first
// walk in listing order, at most 20 levels below each folder, keeping regular files of supported
// extensions only.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace glimmerfold::infra::processor {

// What a drop or a folder import yields; serialised as {"directories": [...], "files": [...]}.
struct DropExpansion {
  std::vector<std::string> directories;
  std::vector<std::string> files;
  bool operator==(const DropExpansion&) const = default;
};

// Folders below this many levels under the dropped folder are not listed.
inline constexpr int kMaxDropDepth = 20;

// The 14 extensions the walk keeps (lower case, without the dot).
bool is_supported_drop_extension(std::string_view lower_ext);

// Appends the supported regular files below `dir` to `files` (a link to one is listed; a FIFO,
// a device, a socket or a link to one or to nothing is not). A folder reached again through a
// link (a loop back up the tree, or a second link to the same folder) is not walked again.
void collect_dropped_files(const std::filesystem::path& dir, int depth,
                           std::vector<std::string>& files);

// Whether a path dropped or chosen as a file goes into the list: all but what exists as neither
// a folder nor a regular file (a FIFO, a device, a socket, or a link to one), looked at without
// opening it. A missing path passes: its row reports it when the file is taken up.
bool is_listable_file(const std::filesystem::path& path);

// Folders are walked and reported in `directories`; any other path that is listable goes to
// `files` unchanged.
DropExpansion expand_drop_paths(const std::vector<std::string>& paths);

}  // namespace glimmerfold::infra::processor
