#pragma once
// The interface files carried inside the program, each stored as one Brotli stream and
// decoded whole on every request (nothing is cached, nothing is read from disk).

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace glimmerfold::assets {

struct AssetEntry {
  std::string_view key;                  // path from the site's root, starting with "/"
  std::span<const std::uint8_t> stored;  // the file as a Brotli stream
};

enum class AssetError {
  not_found,  // no entry has this key
  corrupt,    // the stored stream does not decode
};

// A read-only table over entries sorted by key (the build tool sorts them). Shared by every
// thread without locks.
class AssetTable {
 public:
  constexpr AssetTable(std::span<const AssetEntry> entries,
                       std::span<const std::string_view> script_digests)
      : entries_(entries), script_digests_(script_digests) {}

  // Exact, case-sensitive match of the key; on a hit the whole stream is decoded into a
  // buffer the caller owns.
  std::expected<std::vector<std::uint8_t>, AssetError> get(std::string_view key) const;

  // Entries in key order, still compressed.
  std::span<const AssetEntry> entries() const { return entries_; }

  // One "'sha256-…'" source expression per script file, in key order. No content-security
  // policy is configured, so nothing applies them yet.
  std::span<const std::string_view> script_digests() const { return script_digests_; }

 private:
  const AssetEntry* find(std::string_view key) const;
  std::span<const AssetEntry> entries_;
  std::span<const std::string_view> script_digests_;
};

// Decodes one whole Brotli stream; `corrupt` when it is truncated, damaged or followed by bytes.
std::expected<std::vector<std::uint8_t>, AssetError> brotli_decode(
    std::span<const std::uint8_t> stored);

// The content type that follows a key's extension.
std::string_view content_type_for(std::string_view key);

// Undoes %XX escapes; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

struct AssetResponse {
  std::string key;  // the entry that answered
  std::string_view content_type;
  std::vector<std::uint8_t> body;
};

// Answers a request path of the app's own scheme: drop one trailing "/", percent-decode, an
// empty path means the page; then the path itself, with ".html", followed by "/index.html",
// and finally "/index.html" — so any unknown path yields the page. The error is the text for
// the shell's failed response (only a damaged table, or one without a page, gives one).
std::expected<AssetResponse, std::string> serve(const AssetTable& table,
                                                std::string_view request_path);

// The table compiled into the program from the built interface.
const AssetTable& embedded_assets();

}  // namespace glimmerfold::assets
