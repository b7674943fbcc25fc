#pragma once
// How many pages or frames a picture file holds, judged by its content: a TIFF's directories and
// an animated PNG's control chunk are read from its bytes (the vips of Debian 12 reads only an
// animated PNG's first frame, and counts a pyramid's levels as pages); the other containers
// that can hold more than one picture are asked of vipsheader.

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string_view>

namespace glimmerfold::infra::processor {

struct PageCount {
  std::uint32_t count = 1;
  bool frames = false;  // an animation's frames, not a document's pages
  // The container's vips loader reads every page ("[n=-1]").
  bool loader_reads_all = false;
};

// 1 for a file of one picture, of a container that holds only one, or that cannot be read. A
// TIFF's reduced-resolution directories (a pyramid's levels) are no pages.
PageCount count_pages(const std::filesystem::path& vips, const std::filesystem::path& file);

// "pages" or "frames", as the count is.
std::string_view pages_word(const PageCount& pages);

}  // namespace glimmerfold::infra::processor
