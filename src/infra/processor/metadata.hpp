#pragma once
// Metadata fixes on a finished work file that the vips tool cannot make itself: the savers of
// older builds can drop all metadata or none (and the WebP saver ignores "--strip"), and an
// image whose pixels were turned upright keeps the orientation tag of its source, so viewers
// would turn it once more. exiftool writes what changes; only the orientation is set in place.

#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "infra/config/app_config.hpp"
#include "infra/processor/image_container.hpp"

namespace glimmerfold::infra::processor {

// The metadata groups a `keep` text names: every group for "all" and for the empty text (the
// saver's default, which writes all it has), none for "none", else the words of the list
// ("exif", "icc", "xmp", "iptc", joined by ':').
struct KeptMetadata {
  bool exif = true;  // the camera's tags, its position and the thumbnail
  bool icc = true;
  bool xmp = true;
  bool iptc = true;
};
KeptMetadata kept_metadata(std::string_view keep);

// Metadata to take out of a file; `thumbnail`: the EXIF thumbnail alone, when EXIF stays.
struct MetadataDrop {
  bool exif = false;
  bool icc = false;
  bool xmp = false;
  bool iptc = false;
  bool thumbnail = false;
  bool any() const { return exif || icc || xmp || iptc || thumbnail; }
};

// exiftool's edits that take `drop` out of a file of `container`.
std::vector<std::string> metadata_drop_edits(const MetadataDrop& drop, Container container);

// Takes `drop` out of a written JPEG, PNG, WebP, HEIF, AVIF or TIFF file in place by exiftool,
// its pixels untouched; the other formats carry none of it. A HEIF or AVIF file keeps its
// profile (that is left out at the save), and a PNG's EXIF that stays is written as one chunk.
std::expected<void, std::string> drop_metadata(const std::filesystem::path& file,
                                               const MetadataDrop& drop, std::stop_token stop = {});

// Drops the EXIF and XMP of a WebP file; its profile stays. Other files are left as they are.
std::expected<void, std::string> strip_webp_metadata(const std::filesystem::path& file,
                                                     std::stop_token stop = {});

// Drops the EXIF chunk and the text chunks (where XMP lives) and the time stamp of a PNG file;
// the profile and every pixel chunk stay as they are. Other files are left as they are.
std::expected<void, std::string> strip_png_metadata(const std::filesystem::path& file);

// Sets every EXIF and XMP orientation of the file to 1 (upright), in place; the file's layout
// and every other byte stay as they are. PNG chunks get their checksum again.
std::expected<void, std::string> mark_upright(const std::filesystem::path& file);

// How an output was made, for finish_output_metadata.
struct OutputFinish {
  bool upright = true;   // the pixels stand as they are shown
  bool resized = false;  // smaller or cut: the source's thumbnail no longer fits
  // The file the output's metadata comes from (the queued copy of the source): where the save
  // left out all of it, what `keep` names is copied from there; its orientation tells whether
  // upright pixels were turned.
  std::filesystem::path source{};
  std::string_view saver_help{};  // of the format's saver: what its save line could drop
  std::stop_token stop{};
};

// The fixes an output written in `format` needs: exactly the metadata its `keep` names stays
// (what the save line could not leave out is taken out here, what it had to leave out is copied
// in from the source), a resized or turned output keeps no thumbnail of its source, and when the
// pixels were turned upright no orientation but 1 stays.
std::expected<void, std::string> finish_output_metadata(const config::AppConfig& settings,
                                                        std::string_view format,
                                                        const std::filesystem::path& file,
                                                        const OutputFinish& finish);

}  // namespace glimmerfold::infra::processor
