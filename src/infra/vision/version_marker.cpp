/*
 * Reads the markers that installation leaves beside an executable, and compares the recorded
 * digest with the catalogue's. Both public functions use one reader that turns a missing,
 * unreadable or blank marker into none, so callers handle a single unknown case.
 */
#include "infra/vision/version_marker.hpp"

#include "platform/fs.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::vision {
namespace {

// The trimmed text of a marker file beside the executable, or none.
std::optional<std::string> read_marker(const std::filesystem::path& exe, const char* name) {
  if (!exe.has_parent_path()) return std::nullopt;
  auto text = platform::read_text_file(exe.parent_path() / name);
  if (!text) return std::nullopt;
  const auto trimmed = platform::trim_unicode_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

std::optional<std::string> read_version_marker(const std::filesystem::path& exe) {
  return read_marker(exe, ".version");
}

bool infer_update_available(const std::optional<std::filesystem::path>& exe,
                            const std::optional<InferCatalog>& catalog, std::string_view platform) {
  std::error_code ec;
  if (!exe || !std::filesystem::is_regular_file(*exe, ec)) return false;
  if (!catalog) return false;
  const InferAsset* asset = asset_for(*catalog, platform);
  if (!asset) return false;
  // A bare file name gives no folder to look in, so the digest is unknown and the build is
  // offered, just as with a missing marker.
  if (!exe->has_parent_path()) return true;
  const auto installed = read_marker(*exe, ".sha256");
  if (!installed) return true;
  return !platform::ascii_iequals(*installed, asset->sha256);
}

}  // namespace glimmerfold::infra::vision
