#pragma once
// Puts an engine's files into its install folder below the data folder: unpacks a ZIP archive
// (never outside the folder, never as a symbolic link, executables made executable), installs a
// downloaded inference program or Real-ESRGAN with their marker files, or copies a local build.
// Nothing here downloads or checks digests; the archive is left for the caller to remove.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace glimmerfold::infra::vision {

// The install folder's marker files (read by version_marker.hpp).
inline constexpr std::string_view kVersionMarker = ".version";
inline constexpr std::string_view kDigestMarker = ".sha256";
// The one Real-ESRGAN release, and the version of a local build of the inference program.
inline constexpr std::string_view kRealesrganVersion = "20220424";
inline constexpr std::string_view kLocalInferVersion = "0.1.0";

// Where an archive entry of this name goes below the target folder, or none when it is not
// unpacked. The name is split on both '/' and '\'; refused: empty names, names with NUL, absolute
// names, drive prefixes, and ".." that climbs above the top ("." parts are dropped); skipped:
// a first part "__MACOSX", and a last part whose extension is "md", "jpeg", "jpg", "png" or
// "mp4" (letter case counts). An empty path names the target itself.
std::optional<std::filesystem::path> entry_destination(std::string_view name);

// How much an archive may unpack to. The real engines unpack to some hundred megabytes at most,
// from archives that are not much smaller; an archive that would give far more is refused
// before it fills the disk.
struct UnpackLimits {
  std::uint64_t max_entry = std::uint64_t{512} << 20;
  std::uint64_t max_total = std::uint64_t{1} << 30;
  // In all, at most this many times the archive's own size, plus the slack (0: no such bound).
  std::uint64_t max_ratio = 50;
  std::uint64_t ratio_slack = std::uint64_t{16} << 20;
};

// Unpacks `archive` into `target` (created with its parents) in the order of the central
// directory. Files are created fresh or emptied and overwritten, never through a link; folders
// on the way are never links either. Symbolic-link entries are skipped. An entry with a Unix
// execute bit, or named like an engine's executable, gets 0755; others 0644. The system's or
// the ZIP reader's text on failure; what was written before stays. The sizes the headers declare
// are checked against the limits and the disk's free space before anything is written, and the
// bytes really unpacked are counted while writing (headers can lie): an archive past a bound is
// refused with the bound it passed, and the file that passed it is removed.
std::expected<void, std::string> extract_engine_zip(const std::filesystem::path& archive,
                                                    const std::filesystem::path& target,
                                                    const UnpackLimits& limits = {});

// Refused (with its reason) when `version` does not form one plain folder name.
std::expected<void, std::string> check_version_folder_name(std::string_view version);

// data/engines/infer/<version>: unpacked over what is there, searched for the program, then
// marked with ".version" and ".sha256" (as received). "extracted archive is missing
// glimmerfold-infer" when the archive lacks it (the files stay, no markers are written).
std::expected<std::filesystem::path, std::string> install_downloaded_infer(
    const std::filesystem::path& archive, const std::filesystem::path& data_dir,
    std::string_view version, std::string_view sha256);

// data/engines/realesrgan/20220424: removed, unpacked afresh, searched for the executable and
// marked "20220424". "extracted archive is missing realesrgan-ncnn-vulkan" otherwise.
std::expected<std::filesystem::path, std::string> install_downloaded_realesrgan(
    const std::filesystem::path& archive, const std::filesystem::path& data_dir);

// A local build copied to data/engines/infer/0.1.0/glimmerfold-infer with the "onnxruntime"
// libraries beside it, marked "0.1.0". "copy infer sidecar failed: {}" when it cannot be copied.
std::expected<std::filesystem::path, std::string> install_local_infer(
    const std::filesystem::path& exe, const std::filesystem::path& data_dir);

}  // namespace glimmerfold::infra::vision
