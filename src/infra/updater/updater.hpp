#pragma once
// The updater: asks the configured endpoint for the release manifest, offers an update only when
// its version is strictly newer than the running one, and downloads, verifies and installs it.
// Installing replaces the program file that the user runs (atomically, by a rename over it) or
// refuses with the reason; nothing is written beside the program before the signature verified.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "infra/updater/manifest.hpp"
#include "platform/events.hpp"

namespace glimmerfold::infra::updater {

// The check's answer when the build carries no endpoint or no public key.
inline constexpr std::string_view kNotConfigured = "UPDATER_NOT_CONFIGURED";

// What the package manager says of a file: the package that installed it, or the package that
// diverts it (moves other packages' copies of it aside and so manages what lies there).
struct PackageClaim {
  std::string package;  // one name, or several owners as "a, b"
  bool diverted = false;
  bool operator==(const PackageClaim&) const = default;
};

// The package manager's claim on `file`, none when no package claims it. It is asked for every
// name the program file is known by (as started, resolved, and their merged-/usr aliases).
using PackageQuery = std::function<std::optional<PackageClaim>(const std::filesystem::path& file)>;

// The Debian package database's answer (dpkg-query -S); none without dpkg.
std::optional<PackageClaim> dpkg_package_of(const std::filesystem::path& file);

// Reads dpkg-query -S's answer (in the C locale) for `file`: owner lines "package[, package]:
// path" and diversion lines "diversion by package from: path", "diversion by package to: path"
// and "local diversion from: path". Only lines of this very path count (dpkg matches patterns);
// an owner is named before a diverting package; a local diversion names no package.
std::optional<PackageClaim> dpkg_claim_in(std::string_view answer,
                                          const std::filesystem::path& file);

struct UpdaterConfig {
  std::string endpoint{};  // the manifest's address; empty: no updater
  std::string pubkey{};    // the minisign public key (base64); empty: no updater
  std::string current_version{};
  std::string platform = std::string(platform_key());
  std::filesystem::path program{};    // the file an update replaces
  std::filesystem::path temp_root{};  // where the private download folder is made
  // Only tests set it: plain http to 127.0.0.1 is then accepted besides https.
  bool allow_loopback_http = false;
  std::chrono::milliseconds check_timeout{30'000};
  // A download that receives nothing for this long fails.
  std::chrono::milliseconds stall_timeout{30'000};
  std::uint64_t max_download_bytes = 1ull << 30;
  PackageQuery package_of = dpkg_package_of;
};

// What the page hears of an update: the shell's update object.
struct UpdateOffer {
  std::uint64_t rid = 0;  // the resource id that download_and_install names
  std::string current_version{};
  std::string version{};
  std::string date{};
  std::string body{};
  nlohmann::json raw{};
};
nlohmann::ordered_json offer_json(const UpdateOffer& offer);

struct DownloadEvent {
  enum class Kind { started, progress, finished };
  Kind kind = Kind::started;
  std::optional<std::uint64_t> content_length{};  // started: when the server said
  std::uint64_t chunk_length = 0;                 // progress
};
// {"event": "Started", "data": {"contentLength": …}} and so on.
nlohmann::ordered_json event_json(const DownloadEvent& event);
// Where download_and_install tells them: the channel the page opens for the call.
inline constexpr platform::EventChannel kDownloadChannel{"updater:download:"};

class Updater {
 public:
  explicit Updater(UpdaterConfig config);

  bool configured() const { return !config_.endpoint.empty() && !config_.pubkey.empty(); }

  // Any thread, blocking. None when the manifest's version is not newer than the running one.
  std::expected<std::optional<UpdateOffer>, std::string> check(std::stop_token stop = {});

  // Any thread, blocking: the update that `check` offered under `rid`. `on_event` hears the
  // download's start, each chunk and its end, on the calling thread.
  std::expected<void, std::string> download_and_install(
      std::uint64_t rid, const std::function<void(const DownloadEvent&)>& on_event,
      std::stop_token stop = {});

 private:
  std::expected<void, std::string> allowed_url(std::string_view url) const;

  UpdaterConfig config_;
  std::mutex mutex_;  // guards next_rid_ and offers_
  std::uint64_t next_rid_ = 1;
  std::map<std::uint64_t, Manifest> offers_;
};

}  // namespace glimmerfold::infra::updater
