/*
 * Answers a request path with a file from the embedded table. serve turns the path into up to four
 * candidate keys and asks the table for each; a hit is found by binary search, decoded in full and
 * returned with the content type of the key that matched. A missing key leads on to the next
 * candidate, while a damaged stream ends the request with an error.
 */
#include "assets/asset_table.hpp"

#include <brotli/decode.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>

namespace glimmerfold::assets {

namespace {

constexpr std::string_view kPage = "/index.html";

struct ContentType {
  std::string_view extension;
  std::string_view type;
};

// What the web view needs to run the page; anything else is served as plain bytes.
constexpr std::array kContentTypes{
    ContentType{".html", "text/html"},    ContentType{".js", "text/javascript"},
    ContentType{".css", "text/css"},      ContentType{".png", "image/png"},
    ContentType{".svg", "image/svg+xml"}, ContentType{".json", "application/json"},
    ContentType{".woff2", "font/woff2"},  ContentType{".ico", "image/x-icon"},
};

// The -1 for a character that is no hex digit is what percent_decode tests before combining two
// digits.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, AssetError> brotli_decode(
    std::span<const std::uint8_t> stored) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::unexpected(AssetError::corrupt);

  std::vector<std::uint8_t> out;
  std::array<std::uint8_t, 64 * 1024> chunk{};
  const std::uint8_t* next_in = stored.data();
  std::size_t avail_in = stored.size();
  for (;;) {
    // The output window starts afresh each round, while next_in and avail_in carry the read
    // position on.
    std::uint8_t* next_out = chunk.data();
    std::size_t avail_out = chunk.size();
    const auto result = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out,
                                                      &next_out, nullptr);
    // The decoder has moved next_out past its last byte, so this range is exactly what the round
    // produced. It is kept before the result is looked at, since the final round may carry data
    // too.
    out.insert(out.end(), chunk.data(), next_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      // Bytes after the end of the stream mean the entry is not what the build tool wrote.
      if (avail_in != 0) return std::unexpected(AssetError::corrupt);
      return out;
    }
    // A file of 150,000 bytes takes three rounds of output: 65,536, 65,536 and 18,928 bytes.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    // NEEDS_MORE_INPUT with all input consumed is a truncated stream.
    return std::unexpected(AssetError::corrupt);
  }
}

const AssetEntry* AssetTable::find(std::string_view key) const {
  // The binary search relies on the entries being sorted by key; in an unsorted table, existing
  // keys could be missed.
  const auto it = std::ranges::lower_bound(entries_, key, {}, &AssetEntry::key);
  return it != entries_.end() && it->key == key ? &*it : nullptr;
}

std::expected<std::vector<std::uint8_t>, AssetError> AssetTable::get(std::string_view key) const {
  const AssetEntry* entry = find(key);
  if (entry == nullptr) return std::unexpected(AssetError::not_found);
  return brotli_decode(entry->stored);
}

std::string_view content_type_for(std::string_view key) {
  // The folder part is cut off first so that a dot in it is not taken for an extension:
  // "/v1.2/readme" is served as plain bytes.
  const auto slash = key.rfind('/');
  const auto name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const auto extension = name.substr(dot);
    for (const auto& [ext, type] : kContentTypes)
      if (ext == extension) return type;
  }
  return "application/octet-stream";
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text. "%2F" gives 2 * 16 + 15 = 47, a "/". Decoded output is
    // not read again, so "%2541" becomes "%41" and stays so.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::expected<AssetResponse, std::string> serve(const AssetTable& table,
                                                std::string_view request_path) {
  // Done before decoding, so a trailing slash written as "%2F" is kept. A bare "/" becomes empty
  // and then the page.
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string path = percent_decode(request_path);
  if (path.empty()) path = kPage;

  const std::array<std::string, 4> candidates{path, path + ".html", path + "/index.html",
                                              std::string(kPage)};
  for (const auto& key : candidates) {
    auto body = table.get(key);
    // The type follows the key that answered, not the request: an unknown "/missing.js" gets the
    // page as text/html.
    if (body) return AssetResponse{key, content_type_for(key), std::move(*body)};
    if (body.error() == AssetError::corrupt)
      return std::unexpected(fmt::format("embedded file {} is damaged", key));
  }
  return std::unexpected(std::string("embedded file /index.html is missing"));
}

}  // namespace glimmerfold::assets
