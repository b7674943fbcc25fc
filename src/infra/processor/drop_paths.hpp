#pragma once
// Turns dropped or chosen folders into the list of files the pipeline can take: a depth-first
// walk in listing order, at most 20 levels below each folder, keeping supported extensions only.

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

// An open directory listing. It closes its handle as soon as the end has been reached.
class DirListing {
 public:
  explicit DirListing(std::filesystem::directory_iterator it) : it_(std::move(it)) {}

 private:
  friend std::optional<std::filesystem::directory_entry> next_dir_entry(DirListing& listing);
  std::filesystem::directory_iterator it_;
  bool started_ = false;
};

// Opens a listing; the error carries the OS error text.
std::optional<DirListing> open_dir_listing(const std::filesystem::path& dir, std::string& error);

// The next entry that could be read, or nothing at the end (and on every later call).
std::optional<std::filesystem::directory_entry> next_dir_entry(DirListing& listing);

// Appends the supported files below `dir` to `files`. A folder reached again through a link
// (a loop back up the tree, or a second link to the same folder) is not walked again.
void collect_dropped_files(const std::filesystem::path& dir, int depth,
                           std::vector<std::string>& files);

// Folders are walked and reported in `directories`; anything else goes to `files` unchanged.
DropExpansion expand_drop_paths(const std::vector<std::string>& paths);

}  // namespace glimmerfold::infra::processor
