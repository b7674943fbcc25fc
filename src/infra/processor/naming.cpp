/*
 * Decides where an output or an untouched copy of its source is written, under what name, and
 * whether the source's bytes should stand in for a result. Paths are built from the settings, the
 * source path and the base directories: output_directory picks the folder, output_file_path adds
 * the name, and copy_output_path, copy_source_to_output and revert_destination build on these two.
 * The revert decision goes through may_revert, which needs no result size, and then should_revert,
 * which compares sizes. The functions keep no state between calls; what touches the disk is the
 * copying and the removal of the backup copy.
 */
#include "infra/processor/naming.hpp"

#include <fmt/format.h>

#include <system_error>

#include "infra/config/format_table.hpp"
#include "infra/config/locale.hpp"
#include "infra/processor/job.hpp"
#include "infra/processor/work_files.hpp"
#include "infra/work/backup_copies.hpp"
#include "log.hpp"
#include "platform/fs.hpp"
#include "platform/os_error.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::processor {
namespace fs = std::filesystem;
namespace {

// A folder's components: "/" for an absolute folder, then the names between separators;
// repeated separators do not count.
std::vector<std::string_view> components(std::string_view folder) {
  // "/a//b/" gives "/", "a", "b". The parts are views into `folder`, so its text must outlive the
  // result.
  std::vector<std::string_view> out;
  if (folder.starts_with('/')) out.emplace_back("/");
  std::size_t pos = 0;
  while (pos < folder.size()) {
    const auto next = folder.find('/', pos);
    const auto part = folder.substr(pos, next == std::string_view::npos ? next : next - pos);
    if (!part.empty()) out.push_back(part);
    if (next == std::string_view::npos) break;
    pos = next + 1;
  }
  return out;
}

// Comparing whole components keeps "/pics" from matching "/pics2", which a plain text prefix would
// accept.
bool starts_with_components(const std::vector<std::string_view>& folder,
                            const std::vector<std::string_view>& base) {
  if (base.size() > folder.size()) return false;
  for (std::size_t i = 0; i < base.size(); ++i)
    if (folder[i] != base[i]) return false;
  return true;
}

// A bare file name has an empty parent; "." makes it a usable folder.
fs::path containing_folder(const fs::path& path) {
  auto parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// The mark goes before the extension, so "a/b.jpg" with "wm-tmp" becomes "a/b.wm-tmp.jpg" and
// stays in the same folder. A path without an extension ends in a dot.
fs::path work_file_beside(const fs::path& path, std::string_view mark) {
  const auto stem = platform::utf8_lossy(path.stem().native());
  auto ext = platform::utf8_lossy(path.extension().native());
  if (!ext.empty()) ext.erase(0, 1);  // the dot
  return path.parent_path() / fmt::format("{}.{}.{}", stem, mark, ext);
}

// Whether `name` is the source's own file name but for the letter case or spelling of the
// extension ("IMG_1.jpg" for "IMG_1.JPG").
bool names_the_source(const fs::path& name, const fs::path& source) {
  // Stems must match exactly, so an added prefix or suffix already makes it another name. A file
  // without an extension never matches.
  const fs::path own = source.filename();
  if (name.stem() != own.stem()) return false;
  const auto a = name.extension().string(), b = own.extension().string();
  return !a.empty() && !b.empty() &&
         config::canonical_extension(std::string_view(a).substr(1)) ==
             config::canonical_extension(std::string_view(b).substr(1));
}

// The sizes are unsigned, so the smaller is subtracted from the larger; otherwise the difference
// would wrap round.
std::uint64_t distance(std::uint64_t a, std::uint64_t b) {
  return a > b ? a - b : b - a;
}

}  // namespace

// Mirrors the source's folder below the output root. With root "/out" and the one base "/pics",
// "/pics/2024/a.jpg" goes to "/out/2024"; with "/scans" as a second base it goes to
// "/out/pics/2024". A source under none of the bases goes straight into the root, and overwriting
// stays in the source's folder.
fs::path output_directory(const config::AppConfig& settings, const fs::path& source,
                          const std::vector<std::string>& base_directories) {
  if (settings.overwrite_target) return containing_folder(source);
  const fs::path root = settings.default_out_dir.empty() ? config::default_output_dir()
                                                         : fs::path(settings.default_out_dir);
  std::vector<std::string_view> bases;
  for (const auto& b : base_directories)
    if (!b.empty()) bases.push_back(b);
  if (bases.empty()) return root;

  // Held in a variable because `folder` keeps views into this text until the end of the function.
  const std::string folder_text = containing_folder(source).native();
  const auto folder = components(folder_text);
  std::optional<std::string_view> best;
  std::vector<std::string_view> best_parts;
  for (auto base : bases) {
    auto parts = components(base);
    // Longest entry text wins; among equals the later one.
    if (starts_with_components(folder, parts) && (!best || base.size() >= best->size())) {
      best = base;
      best_parts = std::move(parts);
    }
  }
  if (!best) return root;

  fs::path out = root;
  // With several bases, the last name of the matching one keeps their trees apart; bases that end
  // in the same name still share a folder. "/" is left out because appending an absolute path
  // would replace `out`.
  if (bases.size() > 1 && !best_parts.empty() && best_parts.back() != "/")
    out /= std::string(best_parts.back());
  for (std::size_t i = best_parts.size(); i < folder.size(); ++i) out /= std::string(folder[i]);
  return out;
}

fs::path output_file_path(const config::AppConfig& settings, std::string_view stem,
                          std::string_view extension, std::optional<std::string_view> size_tag,
                          const fs::path& source,
                          const std::vector<std::string>& base_directories) {
  // Prefix "p_", stem "cat", tag "800", suffix "_s" and extension "webp" give "p_cat-800_s.webp".
  const std::string name =
      size_tag ? fmt::format("{}{}-{}{}.{}", settings.prefix, stem, *size_tag, settings.suffix,
                             extension)
               : fmt::format("{}{}{}.{}", settings.prefix, stem, settings.suffix, extension);
  // Overwrite replaces the source under its own name, never beside it under a second one.
  if (settings.overwrite_target && !size_tag && names_the_source(name, source))
    return output_directory(settings, source, base_directories) / source.filename();
  return output_directory(settings, source, base_directories) / name;
}

bool same_format(std::string_view a, std::string_view b) {
  return config::canonical_extension(a) == config::canonical_extension(b);
}

fs::path sharpen_temp_path(const fs::path& path) {
  return work_file_beside(path, "sharpen-tmp");
}
fs::path wm_temp_path(const fs::path& path) {
  return work_file_beside(path, "wm-tmp");
}

// The extension is lowered, so "IMG.JPG" is copied as "IMG.jpg", unless overwriting brings back
// the source's own spelling.
fs::path copy_output_path(const config::AppConfig& settings, const work::QueueItem& item,
                          const std::vector<std::string>& base_directories) {
  return output_file_path(settings, item.name, platform::ascii_lower(item.ext), std::nullopt,
                          item.source_path, base_directories);
}

std::expected<FileCopied, std::string> copy_source_to_output(
    const config::AppConfig& settings, const work::QueueItem& item,
    const std::vector<std::string>& base_directories, OutputClaims* claims, const fs::path* bytes) {
  // The path is claimed before any folder or file is made, so a refused claim leaves the disk as
  // it was. Without `claims` that check is skipped.
  const fs::path out = copy_output_path(settings, item, base_directories);
  if (claims)
    if (auto claimed = claims->claim(out, item.source_path); !claimed)
      return std::unexpected(claimed.error());
  std::error_code ec;
  if (const auto folder = out.parent_path(); !folder.empty()) {
    fs::create_directories(folder, ec);
    if (ec)
      return std::unexpected(fmt::format("create folder {} failed: {}",
                                         platform::path_display(folder),
                                         platform::os_error_text(ec)));
  }
  // The output may be the user's own file (overwrite on, no prefix or suffix): write beside it
  // and rename, so it is never left half-written.
  if (auto copied = copy_into_place(bytes ? *bytes : item.backup_path, out, source_file(item));
      !copied)
    return std::unexpected(fmt::format("copy original failed: {}", copied.error()));
  // Given `bytes` may differ in length from the source, so the written file is measured; the
  // backup copy is reported with the size the item already holds.
  return FileCopied{.output = out, .size = bytes ? platform::file_size_or_zero(out) : item.size};
}

void remove_temp_file(const work::QueueItem& item) {
  std::error_code ec;
  // fs::remove returns false without an error when nothing was there; that case is turned into one
  // so that it gets logged. The backup is released whatever happened, and a failure goes no
  // further than the debug log.
  if (!fs::remove(item.backup_path, ec) && !ec)
    ec = std::make_error_code(std::errc::no_such_file_or_directory);
  work::release_backup_copy(item.backup_path);
  if (ec)
    glimmerfold::log::get(kLogTarget)
        ->debug("temp file cleanup failed ({}): {}", platform::path_display(item.backup_path),
                platform::os_error_text(ec));
}

bool may_revert(const config::TargetSizeConfig& target_size, const fs::path& source,
                std::string_view output_format, bool made_anew) {
  if (made_anew) return false;
  // With a size target in force, the source may replace the result even when their formats differ.
  if (target_size.enabled && target_size.bytes != 0) return true;
  // `ext` is a copy, since the path that extension() returns is gone after this line. The length
  // test rules out an empty extension and a lone dot.
  const auto ext = source.extension().native();
  return ext.size() > 1 && config::canonical_extension(std::string_view(ext).substr(1)) ==
                               config::canonical_extension(output_format);
}

fs::path revert_destination(const config::AppConfig& settings, const work::QueueItem& item,
                            const fs::path& output, std::string_view output_format,
                            const std::vector<std::string>& base_directories) {
  // Where the output is the source's own name but for the spelling of its extension (grow.jpeg
  // written as grow.jpg), the bytes take the output's place, so no larger copy stays beside them.
  if (settings.prefix.empty() && settings.suffix.empty() && same_format(item.ext, output_format))
    return output;
  return copy_output_path(settings, item, base_directories);
}

bool should_revert(const config::TargetSizeConfig& target_size, std::uint64_t result_size,
                   std::uint64_t source_size, const fs::path& source,
                   std::string_view output_format, bool made_anew) {
  if (!may_revert(target_size, source, output_format, made_anew)) return false;
  // The source wins only when strictly nearer the target: for a target of 500, a source of 520
  // beats a result of 450 (20 against 50). A tie keeps the result.
  if (target_size.enabled && target_size.bytes != 0)
    return distance(source_size, target_size.bytes) < distance(result_size, target_size.bytes);
  // Without a target only a larger result is given up; an equal size keeps it.
  return result_size > source_size;
}

}  // namespace glimmerfold::infra::processor
