#include "infra/processor/plain_copy.hpp"

#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <system_error>
#include <vector>

#include "infra/processor/codes.hpp"
#include "infra/processor/exif_orientation.hpp"
#include "infra/processor/exiftool.hpp"
#include "infra/processor/image_container.hpp"
#include "infra/processor/metadata.hpp"
#include "infra/target_size/target_size.hpp"
#include "infra/work/notify.hpp"
#include "infra/work/temp_dir.hpp"
#include "infra/work/uuid.hpp"
#include "platform/error_codes.hpp"
#include "platform/find_program.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"

namespace glimmerfold::infra::processor {
namespace fs = std::filesystem;
namespace {

// A lossless rewrite of even a very large JPEG takes seconds; one that runs this long is stuck.
constexpr std::chrono::seconds kJpegtranTimeLimit{300};

// jpegtran's lossless transform that undoes an EXIF orientation.
std::vector<std::string> upright_transform(int orientation) {
  switch (orientation) {
    case 2:
      return {"-flip", "horizontal"};
    case 3:
      return {"-rotate", "180"};
    case 4:
      return {"-flip", "vertical"};
    case 5:
      return {"-transpose"};
    case 6:
      return {"-rotate", "90"};
    case 7:
      return {"-transverse"};
    case 8:
      return {"-rotate", "270"};
    default:
      return {};
  }
}

// Rewrites the JPEG's coefficients with only its profile markers; a turn it cannot make
// without trimming edge blocks ("-perfect") fails.
bool jpegtran_plain(const fs::path& from, const fs::path& to, const PixelFacts& facts,
                    std::stop_token cancel) {
  const auto tool = platform::find_in_path("jpegtran");
  if (!tool) return false;
  std::vector<std::string> args = {"-copy", "icc", "-optimize"};
  if (facts.progressive) args.emplace_back("-progressive");
  if (auto turn = upright_transform(read_exif_orientation(from).value_or(1)); !turn.empty()) {
    args.insert(args.end(), turn.begin(), turn.end());
    args.emplace_back("-perfect");
  }
  args.insert(args.end(), {"-outfile", to.string(), from.string()});
  const auto r = platform::run_process({.program = *tool,
                                        .args = std::move(args),
                                        .time_limit = kJpegtranTimeLimit,
                                        .stop = std::move(cancel)});
  return r && r->succeeded();
}

// A PNG keeps its orientation only in the metadata that would be dropped.
bool png_chunks_plain(const fs::path& from, const fs::path& to) {
  if (read_exif_orientation(from).value_or(1) != 1) return false;
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  return !ec && strip_png_metadata(to).has_value();
}

// exiftool's copy with only what `kept` names, the profile (what the pixels mean) and the
// orientation (which way up they are shown); the image data is copied as it is.
bool exiftool_kept(const fs::path& from, const fs::path& to, std::string_view keep,
                   Container container, std::stop_token cancel) {
  const KeptMetadata kept = kept_metadata(keep);
  std::vector<std::string> edits;
  if (keep == "none") {
    edits = {"-all=", "--ICC_Profile:All"};
    // A TIFF's first directory holds the camera's tags beside the picture's own.
    if (container == Container::tiff) edits.emplace_back("-CommonIFD0=");
  } else {
    edits =
        metadata_drop_edits({.exif = !kept.exif, .xmp = !kept.xmp, .iptc = !kept.iptc}, container);
  }
  if (!kept.exif) edits.insert(edits.end(), {"-tagsFromFile", "@", "-EXIF:Orientation"});
  return exiftool_rewrite(from, to, edits, std::move(cancel)).has_value();
}

}  // namespace

std::expected<std::optional<fs::path>, std::string> stripped_source_copy(const FileJobInput& in,
                                                                         std::string_view format,
                                                                         const PixelFacts& facts) {
  const fs::path& backup = in.item.backup_path;
  const std::string keep = target_size::target_save_options(in.settings, format);
  const KeptMetadata kept = kept_metadata(keep);
  if (!facts.metadata || (kept.exif && kept.xmp && kept.iptc)) return backup;
  const auto dir = work::ensure_app_temp_dir();
  if (!dir) return std::unexpected(dir.error());
  const fs::path plain = *dir / fmt::format("glimmerfold.plain.{}{}", work::new_uuid_v4(),
                                            backup.extension().native());
  std::string magic(12, '\0');
  {
    std::ifstream head(backup, std::ios::binary);
    head.read(magic.data(), static_cast<std::streamsize>(magic.size()));
  }
  const Container container = sniff(magic);
  bool done = false;
  if (keep == "none" && container == Container::jpeg)
    done = jpegtran_plain(backup, plain, facts, in.cancel);
  else if (keep == "none" && container == Container::png)
    done = png_chunks_plain(backup, plain);
  if (!done && !in.cancel.stop_requested()) {
    platform::remove_quietly(plain);  // exiftool writes only a new file
    done = exiftool_kept(backup, plain, keep, container, in.cancel);
  }
  if (done) return plain;
  platform::remove_quietly(plain);
  if (in.cancel.stop_requested()) return std::unexpected(std::string(platform::kCancelled));
  return std::nullopt;
}

std::expected<fs::path, std::string> source_bytes_for_copy(const FileJobInput& in,
                                                           std::string_view format,
                                                           const PixelFacts& facts) {
  auto copy = stripped_source_copy(in, format, facts);
  if (!copy) return std::unexpected(copy.error());
  if (*copy) return **copy;
  work::emit_file_notify(in.events, "info", kMetadataKept, in.item,
                         "metadata kept, it cannot be removed without encoding the picture again");
  return in.item.backup_path;
}

}  // namespace glimmerfold::infra::processor
