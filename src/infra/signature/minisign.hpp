#pragma once
// Minisign signatures (Ed25519, through libsodium): the release key that downloaded programs
// (the updater's new program, the vision engines' archives) must verify against, the signature
// of a downloaded file, and the check of one against the other. Both the prehashed form ("ED":
// the signature covers the file's BLAKE2b-512 digest) and the legacy form ("Ed": it covers the
// file itself) are understood; the trusted comment is always checked.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace glimmerfold::infra::signature {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = true;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The key as its base64 line ("RWQ…") or as the base64 text of the whole public-key file.
std::expected<PublicKey, std::string> parse_public_key(std::string_view text);

// The text of a ".minisig" file, or the base64 text of it.
std::expected<Signature, std::string> parse_signature(std::string_view text);

// The key id as minisign prints it (16 hexadecimal digits, most significant first).
std::string key_id_text(const KeyId& id);

// Reads `file` and checks `signature` against `key`: the key id, the signature of its content
// and the signature of the trusted comment. The error says which of them failed, of the file as
// "it" ("its signature does not verify"): the caller names what the file is.
std::expected<void, std::string> verify_file(const std::filesystem::path& file,
                                             const Signature& signature, const PublicKey& key);

// The trusted comment that binds a signed release file to what it is: the program's name, one
// space and the version the manifest gives it, such as "glimmerfold 2.1.0". A file signed for
// one version cannot then be offered as another, older or newer.
std::string release_comment(std::string_view program, std::string_view version);

// Refuses a signature whose trusted comment is not release_comment(program, version). Only a
// verified signature proves the comment; this compares it.
std::expected<void, std::string> check_release_comment(const Signature& signature,
                                                       std::string_view program,
                                                       std::string_view version);

// Parses the signature of a release file and refuses it, before the file is read, when another
// key made it or its trusted comment binds it to another program or version. verify_file then
// proves it. The error says why, to follow "… is refused: ".
std::expected<Signature, std::string> check_release_signature(const PublicKey& key,
                                                              std::string_view signature_text,
                                                              std::string_view program,
                                                              std::string_view version);

}  // namespace glimmerfold::infra::signature
