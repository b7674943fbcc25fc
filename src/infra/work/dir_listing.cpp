#include "infra/work/dir_listing.hpp"

#include <system_error>

#include "platform/os_error.hpp"

namespace glimmerfold::infra::work {
namespace fs = std::filesystem;

std::optional<DirListing> open_dir_listing(const fs::path& dir, std::string& error) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    error = platform::os_error_text(ec);
    return std::nullopt;
  }
  return DirListing(std::move(it));
}

std::optional<fs::directory_entry> next_dir_entry(DirListing& listing) {
  if (listing.started_) {
    std::error_code ec;
    // A failed step ends the listing: the iterator cannot be advanced past an unreadable entry.
    if (listing.it_ != fs::directory_iterator()) listing.it_.increment(ec);
    if (ec) listing.it_ = fs::directory_iterator();
  }
  listing.started_ = true;
  if (listing.it_ == fs::directory_iterator()) return std::nullopt;
  return *listing.it_;
}

}  // namespace glimmerfold::infra::work
