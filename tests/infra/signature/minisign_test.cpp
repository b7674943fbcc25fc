/*
 * Checks that minisign public keys and signatures are read in their accepted forms and that a file
 * verifies under its own signature and key. Keys and signatures come from MinisignKey, which runs
 * the minisign program, so the parsers meet that program's real output. Signature texts go through
 * parse_signature and then verify_file, with small edits to the text or the file showing which
 * check refuses them and with what message.
 */
#include "infra/signature/minisign.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include "infra/signature/minisign_keys.hpp"
#include "support/scratch_dir.hpp"

namespace glimmerfold::infra::signature {
namespace {

// The error text of `result`, or `fallback` when it succeeded.
template <typename T>
std::string error_of(const std::expected<T, std::string>& result, std::string fallback) {
  // Calling error() on a result that holds a value is undefined, so success returns the fallback
  // and shows up as an ordinary mismatch.
  return result ? fallback : result.error();
}

using glimmerfold::testing::MinisignKey;
using glimmerfold::testing::ScratchDir;

std::string to_base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

std::string base64_line_swapped(std::string_view line) {
  // "RUR…" is base64 of "ED…", "RWR…" of "Ed…": the second character carries the letter.
  std::string swapped(line);
  // One character is enough: 'D' (0x44) and 'd' (0x64) share their low four bits, so the third
  // character, which also holds bits of the key id, stays the same.
  swapped[1] = swapped[1] == 'U' ? 'W' : 'U';
  return swapped;
}

// The signature line with its algorithm bytes swapped ("ED" and "Ed"), all else kept.
std::string with_other_algorithm(const std::string& minisig) {
  // The signature is the second line. The trusted comment and its own signature follow from `end`
  // on and are copied unchanged.
  const auto first = minisig.find('\n') + 1;
  const auto end = minisig.find('\n', first);
  return minisig.substr(0, first) + base64_line_swapped(minisig.substr(first, end - first)) +
         minisig.substr(end);
}

TEST(Minisign, KeyAndSignatureFormsAreRead) {
  MinisignKey key;
  auto from_file_base64 = parse_public_key(key.public_base64());
  auto from_file_text = parse_public_key(key.public_file());
  const auto text = key.public_file();
  auto from_line = parse_public_key(text.substr(text.find('\n') + 1));
  ASSERT_TRUE(from_file_base64 && from_file_text && from_line);
  EXPECT_EQ(from_file_base64->key, from_line->key);
  EXPECT_EQ(from_file_text->key_id, from_line->key_id);
  // minisign names the key by the same id in its comment.
  EXPECT_NE(text.find(key_id_text(from_line->key_id)), std::string::npos);
  // minisign prints no leading zeros: one key in sixteen has a top digit of zero.
  EXPECT_EQ(key_id_text(KeyId{0x01, 0, 0, 0, 0, 0, 0, 0x0A}), "A00000000000001");

  for (std::string_view bad : {"", "RWQ", "untrusted comment: x\n", "not base64 at all!"})
    EXPECT_EQ(parse_public_key(bad).error(), "not a minisign public key") << bad;
  // Only the prefix is compared, as the detail after the colon varies. "RUQ" decodes to just the
  // two bytes "ED", with no key id or signature behind them.
  EXPECT_TRUE(parse_signature("untrusted comment: x\nRUQ\n")
                  .error()
                  .starts_with("not a minisign signature: "));
}

TEST(Minisign, VerifiesOnlyTheSignedFileUnderItsOwnKey) {
  ScratchDir dir;
  MinisignKey key, other;
  const auto file = dir.write("program", "new program bytes");
  const auto pub = *parse_public_key(key.public_base64());
  const auto prehashed = key.sign(file);
  // Both calls write program.minisig in the key's folder, so this one replaces the first file; the
  // earlier text survives in `prehashed`.
  const auto legacy = key.sign(file, /*legacy=*/true);
  const auto foreign = other.sign(file);
  std::string comment_changed = prehashed;
  // The replacement is also 12 characters long, so the layout is kept and only the comment's
  // content differs from what was signed.
  comment_changed.replace(comment_changed.find("test release"), 12, "test relea5e");

  struct Case {
    const char* name;
    std::string signature;
    std::string expected;  // empty: verifies
  };
  const Case cases[] = {
      {"prehashed", prehashed, ""},
      {"legacy", legacy, ""},
      {"base64 of the file", to_base64(prehashed), ""},
      {"prehashed read as legacy", with_other_algorithm(prehashed),
       "its signature does not verify"},
      {"legacy read as prehashed", with_other_algorithm(legacy), "its signature does not verify"},
      {"trusted comment changed", comment_changed,
       "its signature's trusted comment does not verify"},
  };
  for (const auto& c : cases) {
    auto sig = parse_signature(c.signature);
    ASSERT_TRUE(sig) << c.name << ": " << sig.error();
    auto verified = verify_file(file, *sig, pub);
    if (c.expected.empty())
      EXPECT_TRUE(verified) << c.name << ": " << verified.error();
    else
      EXPECT_EQ(error_of(verified, ""), c.expected) << c.name;
  }

  auto foreign_sig = *parse_signature(foreign);
  EXPECT_EQ(error_of(verify_file(file, foreign_sig, pub), ""),
            "it is signed with another key (key id " + key_id_text(foreign_sig.key_id) +
                ", expected " + key_id_text(pub.key_id) + ")");

  dir.write("program", "new program bytes, changed");
  // The path and signature are the same as in the passing case; only the content differs, so the
  // earlier success cannot come from the name.
  EXPECT_EQ(error_of(verify_file(file, *parse_signature(prehashed), pub), ""),
            "its signature does not verify");
}

}  // namespace
}  // namespace glimmerfold::infra::signature
