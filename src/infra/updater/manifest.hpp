#pragma once
// The release manifest that the update endpoint serves (layout in the README):
//   {"version": "2.1.0", "notes": "…", "pub_date": "2026-12-01T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://…", "signature": "…"}}}
// "signature" is the minisign signature of the file at "url" (the new program file itself), as
// the text of its ".minisig" file or the base64 text of it.

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "infra/updater/version.hpp"

namespace glimmerfold::infra::updater {

struct Manifest {
  std::string version_text;
  Version version;
  std::string notes;     // empty when absent
  std::string pub_date;  // empty when absent
  std::string url;       // of this platform's file
  std::string signature;
  nlohmann::json raw;
};

// This build's key in "platforms", such as "linux-x86_64".
std::string_view platform_key();

// The manifest with the entry of `platform`; the error names what is wrong.
std::expected<Manifest, std::string> parse_manifest(std::string_view text,
                                                    std::string_view platform);

}  // namespace glimmerfold::infra::updater
