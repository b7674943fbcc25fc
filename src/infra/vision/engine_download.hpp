#pragma once
// Every file the vision engines fetch arrives here: streamed into its destination while its
// SHA-256 is computed, with an "engine:download" event per chunk, and accepted only when the
// digest is the one the caller expects (a file with another digest is deleted).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "infra/json/record_fields.hpp"
#include "infra/vision/engine_sources.hpp"
#include "platform/events.hpp"

namespace glimmerfold::infra::vision {

struct EngineDownloadProgress {
  std::string id{};
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total{};  // the announced length; left out of the JSON when none
};

inline constexpr platform::Event<EngineDownloadProgress> kEngineDownloadEvent{"engine:download"};

// The events this header declares, for the interface's contract.
inline constexpr std::tuple kEngineDownloadEvents{&kEngineDownloadEvent};

// The 64 lower-case hexadecimal digits of `bytes`' SHA-256 digest (for tests and markers).
std::string sha256_hex(std::string_view bytes);

// Equal lengths, ASCII letters without regard to case, everything else exactly; no trimming.
bool digest_matches(std::string_view computed, std::string_view expected);

// True when the digest begins with "PLACEHOLDER": no release has pinned it.
bool digest_is_placeholder(std::string_view expected);

// The calling worker, blocking for at most the sources' download time limit. Errors: "engine
// checksum is not pinned for this platform" (nothing sent, nothing touched), the refusal of a
// non-https address, the client's text, "download failed: HTTP {}", the system's text for the
// destination, "failed to write whole buffer", "checksum mismatch: expected {}, got {}" (the
// file is deleted). After any other failure a partial file may stay: the caller removes it.
std::expected<void, std::string> download_engine_file(platform::EventSink& events,
                                                      const EngineSources& sources,
                                                      std::string_view engine_id,
                                                      std::string_view url,
                                                      const std::filesystem::path& destination,
                                                      std::string_view expected_sha256);

// Reads the file once in blocks of 64 KiB. The system's text when it cannot be read, "checksum
// mismatch: expected {}, got {}" when the digest differs; the file is never changed.
std::expected<void, std::string> verify_file_sha256(const std::filesystem::path& file,
                                                    std::string_view expected_sha256);

}  // namespace glimmerfold::infra::vision

namespace glimmerfold::infra::json {

// {"id", "received", "total"} in that order, "total" only when known.
template <>
struct RecordInfo<vision::EngineDownloadProgress> {
  using P = vision::EngineDownloadProgress;
  static constexpr std::string_view kName = "EngineDownloadProgress";
  static constexpr std::tuple kFields{field("id", &P::id), field("received", &P::received),
                                      field("total", &P::total).omitted_when_absent()};
};

}  // namespace glimmerfold::infra::json
