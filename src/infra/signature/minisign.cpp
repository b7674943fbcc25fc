/*
 * Turns minisign keys and signatures from text into fixed-size arrays and checks a file against
 * them with libsodium. Both parsers take their text through unwrapped, lines_of and from_base64,
 * then accept it only with the exact line count, byte length and algorithm letters.
 * check_release_signature works on the signature text alone and hands its Signature on;
 * verify_file then reads the file and does the cryptographic checks. Failures come back as text,
 * and the functions share no state but libsodium's one-time start.
 */
#include "infra/signature/minisign.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/fs.hpp"
#include "platform/os_error.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::signature {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// libsodium is started at the first call: sodium_init gives 0 then, 1 if it was already started
// and -1 on failure. The static keeps the answer, so a failed start is not tried again.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' '))
    s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  return std::string(s);
}

// Strict decoding: the whole text must be padded standard base64. No characters are named to be
// skipped, so a space or line break inside it fails, which is why the callers pass trimmed text.
std::expected<std::vector<std::uint8_t>, std::string> from_base64(std::string_view text) {
  if (!sodium_ready()) return std::unexpected(std::string("the signature library did not start"));
  // Zero characters would decode to zero bytes without an error. parse_public_key relies on this
  // refusal when no line fits.
  if (text.empty()) return std::unexpected(std::string("not base64"));
  // Four characters give at most three bytes, so the text's own length is room enough; the resize
  // below cuts to what was decoded, such as 56 characters to 42 bytes.
  std::vector<std::uint8_t> bytes(text.size());
  std::size_t length = 0;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::unexpected(std::string("not base64"));
  bytes.resize(length);
  return bytes;
}

// Gives the trimmed lines and drops blank ones, so CRLF endings and a final newline do not change
// the count. "a\r\n\r\nb" gives "a" and "b": the searches start at 0, 3 and 5, and the next start,
// 7, is past the size of 6 and ends the loop.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line = trim(text.substr(start, end - start));
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// A file's text given as is, or as the base64 of it (as manifests and build settings carry it).
std::string unwrapped(std::string_view text) {
  const std::string trimmed = trim(text);
  if (trimmed.starts_with(kUntrusted)) return trimmed;
  // A bare key line is valid base64 too, so decoding proves nothing by itself. The decoded text is
  // used only when it opens with the untrusted comment; otherwise the trimmed input goes on as it
  // came.
  if (auto bytes = from_base64(trimmed)) {
    std::string decoded(bytes->begin(), bytes->end());
    if (trim(decoded).starts_with(kUntrusted)) return decoded;
  }
  return trimmed;
}

}  // namespace

std::expected<PublicKey, std::string> parse_public_key(std::string_view text) {
  const auto lines = lines_of(unwrapped(text));
  // Stays empty unless the text is a lone key line or a comment followed by one; from_base64 then
  // refuses it, so all bad shapes share one error.
  std::string line;
  if (lines.size() == 1 && !lines[0].starts_with(kUntrusted))
    line = lines[0];
  else if (lines.size() == 2 && lines[0].starts_with(kUntrusted))
    line = lines[1];
  const auto invalid = [] { return std::unexpected(std::string("not a minisign public key")); };
  auto bytes = from_base64(line);
  // 42 bytes are 2 algorithm letters, 8 of key id and 32 of key. The size is tested before the
  // letters are indexed, so a short decode is never read past its end.
  if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return invalid();
  PublicKey key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

std::expected<Signature, std::string> parse_signature(std::string_view text) {
  const auto lines = lines_of(unwrapped(text));
  const auto invalid = [](std::string_view why) {
    return std::unexpected(fmt::format("not a minisign signature: {}", why));
  };
  // Blank lines are already gone, so the positions are fixed: untrusted comment, signature,
  // trusted comment, global signature.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return invalid("expected four lines with an untrusted and a trusted comment");
  auto sig = from_base64(lines[1]);
  // 74 bytes are 2 algorithm letters, 8 of key id and 64 of signature. The second letter alone
  // tells the two forms apart.
  if (!sig || sig->size() != 74 || (*sig)[0] != 'E' || ((*sig)[1] != 'D' && (*sig)[1] != 'd'))
    return invalid("the signature line is not an Ed25519 signature");
  auto global = from_base64(lines[3]);
  if (!global || global->size() != 64) return invalid("the trusted comment's signature is missing");
  Signature s;
  s.prehashed = (*sig)[1] == 'D';
  std::copy_n(sig->begin() + 2, 8, s.key_id.begin());
  std::copy_n(sig->begin() + 10, 64, s.signature.begin());
  s.trusted_comment = lines[2].substr(kTrusted.size());
  std::copy_n(global->begin(), 64, s.global_signature.begin());
  return s;
}

std::string key_id_text(const KeyId& id) {
  // minisign stores the id little-endian and prints it as one number, without leading zeros.
  std::uint64_t value = 0;
  // Goes from the last byte to the first, so the last becomes the most significant: an id of 34 12
  // followed by six zero bytes gives 0x1234 and prints as "1234".
  for (auto it = id.rbegin(); it != id.rend(); ++it) value = (value << 8) | *it;
  return fmt::format("{:X}", value);
}

std::expected<void, std::string> verify_file(const std::filesystem::path& file,
                                             const Signature& signature, const PublicKey& key) {
  if (!sodium_ready()) return std::unexpected(std::string("the signature library did not start"));
  // Compared before the file is opened, so a wrong key is reported as such instead of as a
  // signature that does not verify.
  if (signature.key_id != key.key_id)
    return std::unexpected(fmt::format("it is signed with another key (key id {}, expected {})",
                                       key_id_text(signature.key_id), key_id_text(key.key_id)));
  // Generic because it is given either an errno value or the error of read_file.
  const auto unreadable = [](const auto& error) {
    return std::unexpected(fmt::format("it could not be read: {}", platform::os_error_text(error)));
  };
  // The prehashed form signs the file's digest, which is computed while reading: a large file
  // is never held whole. The legacy form signs the bytes themselves.
  std::string content;
  // BYTES_MAX is 64, the length of a BLAKE2b-512 digest. The same size must go to init and final,
  // and the hash takes no key, or the digest would differ from the signed one.
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  if (signature.prehashed) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return unreadable(errno);
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, digest.size());
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
      const ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        return unreadable(error);
      }
      if (n == 0) break;
      crypto_generichash_update(&state, buffer.data(), static_cast<unsigned long long>(n));
    }
    ::close(fd);
    crypto_generichash_final(&state, digest.data(), digest.size());
  } else {
    auto read = platform::read_file(file);
    if (!read) return unreadable(read.error());
    content = std::move(*read);
  }
  // Both buffers are declared outside the branches above so that this pointer stays valid for the
  // check.
  const auto* data =
      signature.prehashed ? digest.data() : reinterpret_cast<const unsigned char*>(content.data());
  const unsigned long long length = signature.prehashed ? digest.size() : content.size();
  if (crypto_sign_verify_detached(signature.signature.data(), data, length, key.key.data()) != 0)
    return std::unexpected(std::string("its signature does not verify"));
  // The global signature covers the 64 signature bytes followed by the comment text, so a comment
  // taken from another signature fails here. For "glimmerfold 2.1.0" that is 64 + 17 = 81 bytes.
  std::string signed_comment(signature.signature.begin(), signature.signature.end());
  signed_comment += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                  signed_comment.size(), key.key.data()) != 0)
    return std::unexpected(std::string("its signature's trusted comment does not verify"));
  return {};
}

std::string release_comment(std::string_view program, std::string_view version) {
  return fmt::format("{} {}", program, version);
}

std::expected<void, std::string> check_release_comment(const Signature& signature,
                                                       std::string_view program,
                                                       std::string_view version) {
  const std::string expected = release_comment(program, version);
  // The whole comment must match, byte for byte; extra text after the version is refused. Both
  // texts are escaped in the error so that control characters in them do not reach the output.
  if (signature.trusted_comment == expected) return {};
  return std::unexpected(fmt::format("it is signed as \"{}\", not as \"{}\"",
                                     platform::escape_control_chars(signature.trusted_comment),
                                     platform::escape_control_chars(expected)));
}

std::expected<Signature, std::string> check_release_signature(const PublicKey& key,
                                                              std::string_view signature_text,
                                                              std::string_view program,
                                                              std::string_view version) {
  auto signature = parse_signature(signature_text);
  if (!signature) return std::unexpected(signature.error());
  // verify_file compares the ids again, since it also accepts a Signature that did not come
  // through here.
  if (signature->key_id != key.key_id)
    return std::unexpected(fmt::format("it is signed with another key (key id {}, expected {})",
                                       key_id_text(signature->key_id), key_id_text(key.key_id)));
  if (auto bound = check_release_comment(*signature, program, version); !bound)
    return std::unexpected(bound.error());
  return signature;
}

}  // namespace glimmerfold::infra::signature
