#pragma once
// Where the vision engines come from: the catalogue's address, the two fixed downloads with
// their pinned digests, the Referer and the time limits. One record, so that tests point every
// address at a local server; the program uses the build's values.

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace glimmerfold::infra::vision {

// Sent with every catalogue and engine request; the "2.0" is fixed text, not the version.
inline constexpr std::string_view kEngineUserAgent = "Mozilla/5.0 (compatible; glimmerfold/2.0)";
// The first eleven characters of a digest that no release has pinned yet.
inline constexpr std::string_view kPlaceholderDigest = "PLACEHOLDER";

struct EngineSources {
  std::string catalog_url{};  // the release manifest; "?t=<ms>" is appended
  std::string referer{};      // the maker's home page
  std::string platform{};     // the catalogue's platform entry, such as "linux-x86_64"
  std::string realesrgan_url{};
  std::string realesrgan_sha256{};
  std::string model_url{};
  std::string model_sha256{};
  // The release key (the updater's, as its minisign public key in base64) that a downloaded
  // inference program's archive must be signed with; empty: no program is downloaded.
  std::string pubkey{};
  // Only tests set it: plain http to 127.0.0.1 is then accepted besides https.
  bool allow_loopback_http = false;
  std::chrono::milliseconds status_catalog_timeout{3'000};
  std::chrono::milliseconds install_catalog_timeout{12'000};
  std::chrono::milliseconds download_timeout{1'800'000};
};

// The build's sources (cmake/build_settings.cmake).
const EngineSources& built_in_engine_sources();

// Accepts an https address, or (when the sources allow it) plain http to 127.0.0.1; every other
// address, redirects included, is refused before anything is sent to it.
std::expected<void, std::string> check_engine_address(const EngineSources& sources,
                                                      std::string_view url);

}  // namespace glimmerfold::infra::vision
