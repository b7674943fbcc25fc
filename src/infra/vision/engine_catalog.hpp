#pragma once
// The catalogue of the downloadable inference program: the key "infer" of the release manifest
// that the updater reads, fetched afresh on every use and never stored.

#include <chrono>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "infra/vision/engine_sources.hpp"

namespace glimmerfold::infra::vision {

struct InferAsset {
  std::string url{};
  std::string sha256{};  // 64 hexadecimal digits, compared without regard to letter case
  // The archive's minisign signature (the ".minisig" text or its base64); empty when absent.
  std::string signature{};
  bool operator==(const InferAsset&) const = default;
};

struct InferCatalog {
  std::string version{};  // exactly as sent
  std::map<std::string, InferAsset> platforms{};
  bool operator==(const InferCatalog&) const = default;
};

// "infer catalog missing" when the manifest has no catalogue, or one without a version or
// without platforms; the JSON reader's text (with line and column) for a manifest that is not
// valid: a duplicate key, a missing required key, a value of the wrong type, trailing text.
std::expected<InferCatalog, std::string> parse_infer_catalog(std::string_view text);

// The body's text as UTF-8: a byte-order mark decides (and is removed), else the "charset" of
// the Content-Type, else UTF-8. Bytes that are invalid in that character set become U+FFFD.
std::string decode_body_text(std::string_view body, std::string_view content_type);

// Any thread, blocking for at most `timeout`. The client's error text, "latest.json HTTP {}"
// for a status outside 200..299, or what parse_infer_catalog says of the body.
std::expected<InferCatalog, std::string> fetch_infer_catalog(const EngineSources& sources,
                                                             std::chrono::milliseconds timeout);

// The catalogue's asset for `platform`, or null.
const InferAsset* asset_for(const InferCatalog& catalog, std::string_view platform);

}  // namespace glimmerfold::infra::vision
