/*
 * Turns the update endpoint's JSON text into a Manifest that holds the fields for one platform.
 * parse_manifest checks from the outside in, first the top-level strings and then the platform's
 * entry, and stops at the first problem with a message as the error. It fetches nothing and
 * verifies no signature; the updater does both.
 */
#include "infra/updater/manifest.hpp"

#include <fmt/format.h>

namespace glimmerfold::infra::updater {
namespace {

using nlohmann::json;

// The string under `key`; empty when absent and not `required`.
std::expected<std::string, std::string> string_field(const json& object, std::string_view key,
                                                     bool required) {
  // Absent and null differ for a required field: absent gives "is missing", while null falls
  // through to "is not a string". An optional field that is absent or null reads as empty, but one
  // of another type, such as "notes": 5, is still an error.
  const auto it = object.find(key);
  if (it == object.end() || (it->is_null() && !required)) {
    if (required) return std::unexpected(fmt::format("\"{}\" is missing", key));
    return std::string();
  }
  if (!it->is_string()) return std::unexpected(fmt::format("\"{}\" is not a string", key));
  return it->get<std::string>();
}

}  // namespace

std::string_view platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-unknown";
#endif
}

std::expected<Manifest, std::string> parse_manifest(std::string_view text,
                                                    std::string_view platform) {
  const auto invalid = [](std::string_view why) {
    return std::unexpected(fmt::format("the update manifest is not valid: {}", why));
  };
  json root = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded()) return invalid("not JSON");
  if (!root.is_object()) return invalid("not a JSON object");
  Manifest m;
  auto version = string_field(root, "version", true);
  if (!version) return invalid(version.error());
  auto parsed = parse_version(*version);
  if (!parsed) return invalid(fmt::format("\"{}\" is not a version", *version));
  auto notes = string_field(root, "notes", false);
  if (!notes) return invalid(notes.error());
  auto date = string_field(root, "pub_date", false);
  if (!date) return invalid(date.error());
  const auto platforms = root.find("platforms");
  if (platforms == root.end() || !platforms->is_object())
    return invalid("\"platforms\" is not an object");
  const auto entry = platforms->find(platform);
  // A manifest can be well formed and still leave this platform out, so this message does not call
  // it invalid.
  if (entry == platforms->end())
    return std::unexpected(fmt::format("the update {} offers nothing for {}", *version, platform));
  if (!entry->is_object()) return invalid(fmt::format("\"{}\" is not an object", platform));
  auto url = string_field(*entry, "url", true);
  if (!url) return invalid(url.error());
  auto signature = string_field(*entry, "signature", true);
  if (!signature) return invalid(signature.error());
  m.version_text = std::move(*version);
  m.version = std::move(*parsed);
  m.notes = std::move(*notes);
  m.pub_date = std::move(*date);
  m.url = std::move(*url);
  m.signature = std::move(*signature);
  // platforms and entry point into root, so root is moved only after the strings have been copied
  // out of it.
  m.raw = std::move(root);
  return m;
}

}  // namespace glimmerfold::infra::updater
