/*
 * Fetches the release manifest, turns its bytes into UTF-8 and reads the inference program's
 * catalogue from the JSON. fetch_infer_catalog passes the body through decode_body_text to
 * parse_infer_catalog. There parse_strict refuses duplicate keys while the text is being read, and
 * read_catalog and read_asset then check the finished tree for missing fields and wrong types.
 * These readers report by throwing ParseFailure, which parse_infer_catalog turns into an error
 * value. Nothing is kept between calls.
 */
#include "infra/vision/engine_catalog.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "infra/vision/engine_http.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::vision {
namespace {

using nlohmann::json;

constexpr std::string_view kCatalogMissing = "infer catalog missing";
// The manifest is a few hundred bytes; a body far beyond that is not one.
constexpr std::size_t kMaxManifestBytes = 4u << 20;

// Not derived from std::exception, so when the parser callback throws it, it passes the
// json::exception handler in parse_strict with its message unchanged.
struct ParseFailure {
  std::string message;
};

// Words a value for wrong_type. Scalars are shown with their value, containers by their kind
// alone, so a message never carries a whole subtree.
std::string kind_of(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.dump());
    case json::value_t::number_float:
      return fmt::format("floating point `{}`", value.dump());
    case json::value_t::string:
      return fmt::format("string {}", value.dump());
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

[[noreturn]] void fail(std::string message) {
  throw ParseFailure{std::move(message)};
}

// A version sent as 7 gives "InferCatalog version: invalid type: integer `7`, expected a string".
[[noreturn]] void wrong_type(std::string_view where, const json& value, std::string_view expected) {
  fail(fmt::format("{}: invalid type: {}, expected {}", where, kind_of(value), expected));
}

std::string text_of(std::string_view where, const json& value) {
  if (!value.is_string()) wrong_type(where, value, "a string");
  return value.get<std::string>();
}

// The fields of a record given as an object (by key) or as an array (in declaration order).
// Unknown keys are ignored; an array longer than the record is refused.
template <std::size_t N>
std::array<const json*, N> fields_of(std::string_view record, const json& value,
                                     const std::array<std::string_view, N>& keys) {
  // Starts as all null, and a null entry means that the field is absent; the caller decides which
  // fields it requires. The pointers lead into `value` and are good only while that tree lives
  // unchanged.
  std::array<const json*, N> found{};
  if (value.is_object()) {
    for (std::size_t i = 0; i < N; ++i)
      if (auto it = value.find(std::string(keys[i])); it != value.end()) found[i] = &*it;
  } else if (value.is_array()) {
    // A shorter array is accepted and leaves the last fields null: an asset sent as ["u", "h"] has
    // its url and sha256 but no signature.
    if (value.size() > N)
      fail(fmt::format("{}: invalid length {}, expected at most {} elements", record, value.size(),
                       N));
    for (std::size_t i = 0; i < value.size(); ++i) found[i] = &value[i];
  } else {
    wrong_type(record, value, fmt::format("struct {}", record));
  }
  return found;
}

InferAsset read_asset(std::string_view platform, const json& value) {
  const auto where = fmt::format("InferAsset \"{}\"", platform);
  const auto f =
      fields_of(where, value, std::array<std::string_view, 3>{"url", "sha256", "signature"});
  // Only absence is caught here. A url that is present but null goes on to text_of and fails there
  // as a wrong type.
  if (!f[0]) fail(fmt::format("{}: missing field `url`", where));
  if (!f[1]) fail(fmt::format("{}: missing field `sha256`", where));
  return {.url = text_of(where + " url", *f[0]),
          .sha256 = text_of(where + " sha256", *f[1]),
          .signature = f[2] && !f[2]->is_null() ? text_of(where + " signature", *f[2]) : ""};
}

InferCatalog read_catalog(const json& value) {
  const auto f =
      fields_of("InferCatalog", value, std::array<std::string_view, 2>{"version", "platforms"});
  if (!f[0]) fail("InferCatalog: missing field `version`");
  InferCatalog catalog{.version = text_of("InferCatalog version", *f[0]), .platforms = {}};
  // Absent platforms leave the map empty, which parse_infer_catalog reports as a missing
  // catalogue. A null is not the same as absent: it fails the object test below.
  if (f[1]) {
    if (!f[1]->is_object()) wrong_type("InferCatalog platforms", *f[1], "a map");
    for (const auto& [name, asset] : f[1]->items())
      catalog.platforms.insert_or_assign(name, read_asset(name, asset));
  }
  return catalog;
}

// The whole manifest. A key twice in one record (the manifest's own object, the catalogue, an
// asset) is refused while reading; in the platforms map the later entry wins, and the
// updater's values are not looked into.
json parse_strict(std::string_view text) {
  enum class Kind { manifest, catalog, platforms, asset, other };
  // One object or array that is still open. `children` counts the values already met in it, so it
  // is also the index of the next one, which tells the fields apart when a record comes as an
  // array; `last_key` does this for objects.
  struct Level {
    Kind kind = Kind::other;
    bool is_object = false;
    std::set<std::string> keys;
    std::string last_key;
    std::size_t children = 0;
  };
  // The stack of open containers, outermost first. The JSON library keeps just one value for a
  // repeated key and says nothing, so repeats can be seen only during parsing, through the
  // callback.
  std::vector<Level> levels;
  // Works out what the new container is from its parent, before it is pushed; the outermost one is
  // the manifest. In [["1.0", {}]] the inner array is child 0 of the manifest and so the
  // catalogue, and the object is child 1 of the catalogue and so its platforms.
  const auto open = [&](bool is_object) {
    Kind kind = Kind::manifest;
    if (!levels.empty()) {
      Level& parent = levels.back();
      const auto at = [&](std::string_view key, std::size_t index) {
        return parent.is_object ? parent.last_key == key : parent.children == index;
      };
      switch (parent.kind) {
        case Kind::manifest:
          kind = at("infer", 0) ? Kind::catalog : Kind::other;
          break;
        case Kind::catalog:
          kind = at("platforms", 1) ? Kind::platforms : Kind::other;
          break;
        case Kind::platforms:
          kind = Kind::asset;
          break;
        // What lies below an asset or an unknown value stays `other`, at whatever depth, so its
        // keys are not checked.
        default:
          kind = Kind::other;
      }
      // Counted after the kind is chosen, as the comparison needs the index before this child. The
      // push below may move the levels in memory, so `parent` must not be used after it.
      ++parent.children;
    }
    levels.push_back(
        {.kind = kind, .is_object = is_object, .keys = {}, .last_key = {}, .children = 0});
  };
  json::parser_callback_t check = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        open(true);
        break;
      case json::parse_event_t::array_start:
        open(false);
        break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        levels.pop_back();
        break;
      case json::parse_event_t::key: {
        Level& level = levels.back();
        level.last_key = parsed.get<std::string>();
        // The platforms map is left out on purpose of the rule: its keys are names, not fields,
        // and may repeat.
        const bool record = level.kind == Kind::manifest || level.kind == Kind::catalog ||
                            level.kind == Kind::asset;
        if (record && !level.keys.insert(level.last_key).second)
          fail(fmt::format("duplicate field `{}`", level.last_key));
        break;
      }
      case json::parse_event_t::value:
        // The stack is empty when the whole text is a single scalar such as 5; parse_infer_catalog
        // refuses that later.
        if (!levels.empty()) ++levels.back().children;
        break;
    }
    // Keeps the value; false would make the parser drop it from the tree.
    return true;
  };
  try {
    return json::parse(text, check);
  } catch (const json::exception& e) {
    fail(e.what());
  }
}

constexpr std::uint32_t kReplacement = 0xFFFD;

// U+FFFD for every unit that is not a whole character.

std::string utf16_lossy(std::string_view bytes, bool big_endian) {
  std::string out;
  std::size_t i = 0;
  const auto unit = [&](std::size_t at) -> std::uint32_t {
    const auto a = static_cast<unsigned char>(bytes[at]);
    const auto b = static_cast<unsigned char>(bytes[at + 1]);
    return big_endian ? (a << 8 | b) : (b << 8 | a);
  };
  // Needs two whole bytes, so unit() never reads past the end.
  while (i + 1 < bytes.size()) {
    const std::uint32_t u = unit(i);
    i += 2;
    // A high surrogate counts only together with a low one after it. D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = U+1F600. If the next unit is not a low surrogate, `i` stays before it
    // and the next turn reads it in its own right.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < bytes.size()) {
      const std::uint32_t low = unit(i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        i += 2;
        platform::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        continue;
      }
    }
    platform::append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
  }
  // An odd byte left at the end is half a unit.
  if (i < bytes.size()) platform::append_utf8(out, kReplacement);
  return out;
}

// windows-1252, which the web's decoders use for ISO-8859-1 and US-ASCII labels as well.
std::string windows1252(std::string_view bytes) {
  // Covers bytes 0x80 to 0x9F, where this character set differs from Unicode's first 256
  // characters. Byte 0x93 takes entry 0x13, U+201C; byte 0xE9 is outside the table and stays
  // U+00E9.
  static constexpr std::array<std::uint16_t, 32> kHigh = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  for (unsigned char c : bytes)
    platform::append_utf8(out, (c >= 0x80 && c < 0xA0) ? kHigh[c - 0x80] : c);
  return out;
}

enum class Charset { utf8, utf16le, utf16be, windows1252 };

// Plain "utf-16" is read as little-endian, because a byte-order mark has already been dealt with
// by decode_body_text. An empty or unknown label means UTF-8.
Charset charset_named(std::string_view label) {
  const std::string name = platform::ascii_lower(label);
  if (name == "utf-16le" || name == "utf-16") return Charset::utf16le;
  if (name == "utf-16be") return Charset::utf16be;
  for (std::string_view latin : {"windows-1252", "cp1252", "iso-8859-1", "iso8859-1", "latin1",
                                 "l1", "us-ascii", "ascii", "x-cp1252", "iso_8859-1"})
    if (name == latin) return Charset::windows1252;
  return Charset::utf8;
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The charset parameter of a media type, or empty when there is none or the header is not one.
std::string charset_param(std::string_view content_type) {
  // One control or non-ASCII byte, tab excepted, voids the whole header.
  for (unsigned char c : content_type)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return {};
  const auto semicolon = content_type.find(';');
  const std::string_view type = trim_ows(content_type.substr(0, semicolon));
  const auto slash = type.find('/');
  // A media type needs text on both sides of its slash; otherwise its parameters are not looked
  // at.
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == type.size()) return {};
  std::string_view rest =
      semicolon == std::string_view::npos ? std::string_view() : content_type.substr(semicolon + 1);
  while (!rest.empty()) {
    const auto next = rest.find(';');
    const std::string_view param = trim_ows(rest.substr(0, next));
    // Moved on before the tests below, so that a parameter passed over by `continue` cannot be met
    // again and the loop ends.
    rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
    const auto eq = param.find('=');
    if (eq == std::string_view::npos) continue;
    if (!platform::ascii_iequals(trim_ows(param.substr(0, eq)), "charset")) continue;
    std::string_view value = trim_ows(param.substr(eq + 1));
    // The length test keeps a lone quote from serving as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // The first charset decides, even when its value is empty. From text/plain; Charset="utf-16le"
    // comes utf-16le.
    return std::string(value);
  }
  return {};
}

}  // namespace

std::string decode_body_text(std::string_view body, std::string_view content_type) {
  if (body.starts_with("\xEF\xBB\xBF")) return platform::utf8_lossy(body.substr(3));
  if (body.starts_with("\xFF\xFE")) return utf16_lossy(body.substr(2), false);
  if (body.starts_with("\xFE\xFF")) return utf16_lossy(body.substr(2), true);
  switch (charset_named(charset_param(content_type))) {
    case Charset::utf16le:
      return utf16_lossy(body, false);
    case Charset::utf16be:
      return utf16_lossy(body, true);
    case Charset::windows1252:
      return windows1252(body);
    case Charset::utf8:
      break;
  }
  return platform::utf8_lossy(body);
}

std::expected<InferCatalog, std::string> parse_infer_catalog(std::string_view text) {
  try {
    const json manifest = parse_strict(text);
    const json* infer = nullptr;
    // The manifest is itself a record with one field of interest, so it too may be an object or an
    // array of at most one element.
    if (manifest.is_object()) {
      if (auto it = manifest.find("infer"); it != manifest.end()) infer = &*it;
    } else if (manifest.is_array()) {
      if (manifest.size() > 1)
        fail(fmt::format("AppLatestFile: invalid length {}, expected at most 1 element",
                         manifest.size()));
      if (!manifest.empty()) infer = &manifest[0];
    } else {
      wrong_type("AppLatestFile", manifest, "struct AppLatestFile");
    }
    // Absent and null are treated alike; another wrong type, such as a number, gets its own
    // message from read_catalog.
    if (!infer || infer->is_null()) return std::unexpected(std::string(kCatalogMissing));
    InferCatalog catalog = read_catalog(*infer);
    if (catalog.version.empty() || catalog.platforms.empty())
      return std::unexpected(std::string(kCatalogMissing));
    return catalog;
  } catch (const ParseFailure& failure) {
    return std::unexpected(failure.message);
  }
}

std::expected<InferCatalog, std::string> fetch_infer_catalog(const EngineSources& sources,
                                                             std::chrono::milliseconds timeout) {
  // The time in the query changes the address every millisecond, so a cache that goes by address
  // does not answer with an older manifest. A clock set before 1970 gives 0 instead of a negative
  // number.
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
  long status = 0;
  std::string body;
  // Remembers why the body was stopped, since returning false from the callback does not carry a
  // reason.
  bool too_large = false;
  auto response = engine_get(sources, {.url = fmt::format("{}?t={}", sources.catalog_url, ms),
                                       .timeout = timeout,
                                       .on_response =
                                           [&](long code, std::optional<std::uint64_t>) {
                                             status = code;
                                             return code >= 200 && code <= 299;
                                           },
                                       .on_body =
                                           [&](std::string_view chunk) {
                                             // Tested before appending, so `body` never holds more
                                             // than 4194304 bytes; exactly that many are still
                                             // accepted.
                                             if (body.size() + chunk.size() > kMaxManifestBytes) {
                                               too_large = true;
                                               return false;
                                             }
                                             body.append(chunk);
                                             return true;
                                           }});
  // Comes before the client's error, because refusing the status also stops the transfer, and the
  // status then says more. A status of 0 means that no answer came, which leaves the client's
  // error to be told.
  if (status != 0 && (status < 200 || status > 299))
    return std::unexpected(fmt::format("latest.json HTTP {}", platform::status_text(status)));
  if (too_large)
    return std::unexpected(fmt::format("latest.json is larger than {} bytes", kMaxManifestBytes));
  if (!response) return std::unexpected(std::move(response.error()));
  return parse_infer_catalog(decode_body_text(body, response->content_type));
}

const InferAsset* asset_for(const InferCatalog& catalog, std::string_view platform) {
  // The pointer leads into `catalog`, so it must not outlive it.
  auto it = catalog.platforms.find(std::string(platform));
  return it == catalog.platforms.end() ? nullptr : &it->second;
}

}  // namespace glimmerfold::infra::vision
