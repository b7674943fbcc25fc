#pragma once
// Where each result of the pipeline goes and what it is called, the work files beside results,
// the pass-through copy, temporary-file removal, and the rule that puts a source's own bytes back
// in place of a worse result. Path operations only compute: they touch no disk.
//
// Paths keep their backslashes (an ordinary file-name character here); folders split at '/'.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/config/app_config.hpp"
#include "infra/processor/job_error.hpp"
#include "infra/processor/queue.hpp"

namespace glimmerfold::infra::processor {

inline constexpr std::string_view kLogTarget = "glimmerfold_lib::infra::processor";

// The folder a result of `source` goes to: the source's folder with overwrite on, else the
// output root plus the source's sub-folder below the longest matching base directory.
std::filesystem::path output_directory(const config::AppConfig& settings,
                                       const std::filesystem::path& source,
                                       const std::vector<std::string>& base_directories);

// output_directory joined with prefix + stem ["-" + size tag] + suffix + "." + extension. With
// overwrite on, a name that is the source's own but for the letter case or spelling of the
// extension (jpg/jpeg, tif/tiff) is the source's own name.
std::filesystem::path output_file_path(const config::AppConfig& settings, std::string_view stem,
                                       std::string_view extension,
                                       std::optional<std::string_view> size_tag,
                                       const std::filesystem::path& source,
                                       const std::vector<std::string>& base_directories);

// Whether two extensions or format names name one format: ASCII case folded, "jpeg" is "jpg"
// and "tif" is "tiff".
bool same_format(std::string_view a, std::string_view b);

// "<stem>.sharpen-tmp.<ext>" and "<stem>.wm-tmp.<ext>" beside `path`.
std::filesystem::path sharpen_temp_path(const std::filesystem::path& path);
std::filesystem::path wm_temp_path(const std::filesystem::path& path);

// Where the item's own bytes go when they are copied as they are: its output name with its own
// extension lower-cased.
std::filesystem::path copy_output_path(const config::AppConfig& settings,
                                       const work::QueueItem& item,
                                       const std::vector<std::string>& base_directories);

// Copies the item's backup unchanged to copy_output_path and gives that file with its size. The
// copy lands under a work name and is renamed into place, so a failed copy never leaves a damaged
// file where the output (possibly the source itself) was.
// With `claims`, the output is claimed for the item first (two files of a batch never write one
// name). With `bytes`, that file is copied in the backup's place (the source without the
// metadata the plan drops).
class OutputClaims;
std::expected<FileCopied, std::string> copy_source_to_output(
    const config::AppConfig& settings, const work::QueueItem& item,
    const std::vector<std::string>& base_directories, OutputClaims* claims = nullptr,
    const std::filesystem::path* bytes = nullptr);

// Deletes the item's backup copy; a failure is logged at debug level.
void remove_temp_file(const work::QueueItem& item);

// Whether a result in `output_format` may be replaced by the source's own bytes, whatever its
// size: never when the result shows what the source does not (`made_anew`: an engine's pixels or
// a watermark); always with a byte target; otherwise when the source's extension names the
// output format.
bool may_revert(const config::TargetSizeConfig& target_size, const std::filesystem::path& source,
                std::string_view output_format, bool made_anew);

// Where a revert puts the source's bytes for the main output `output` in `output_format`: the
// output itself when it is the source's own name but for the spelling of one format's extension,
// else copy_output_path.
std::filesystem::path revert_destination(const config::AppConfig& settings,
                                         const work::QueueItem& item,
                                         const std::filesystem::path& output,
                                         std::string_view output_format,
                                         const std::vector<std::string>& base_directories);

// Whether the result is replaced by the source's own bytes: never when it is `made_anew` (as for
// may_revert); with a byte target when the source is strictly closer to it; otherwise when the
// result is larger and the source's extension names the output format (ASCII case folded; "jpeg"
// is "jpg" and "tif" is "tiff").
bool should_revert(const config::TargetSizeConfig& target_size, std::uint64_t result_size,
                   std::uint64_t source_size, const std::filesystem::path& source,
                   std::string_view output_format, bool made_anew);

}  // namespace glimmerfold::infra::processor
