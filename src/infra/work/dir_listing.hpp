#pragma once
// A folder's listing that ends for good: the drop walk and the engine search read folders by it.

#include <filesystem>
#include <optional>
#include <string>

namespace glimmerfold::infra::work {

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

}  // namespace glimmerfold::infra::work
