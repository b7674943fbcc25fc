/*
 * Follows an engine catalogue from raw bytes to a parsed value. decode_body_text turns a response
 * body into UTF-8, parse_infer_catalog reads the infer section of a JSON manifest, and
 * fetch_infer_catalog gets the manifest over HTTP and gives the same kind of value or an error
 * text. The parse and fetch tests share kOneLinux as the expected result, and the fetch tests talk
 * to a local server that records the requests it sees.
 */
#include "infra/vision/engine_catalog.hpp"

#include <gtest/gtest.h>

#include "support/engine_server.hpp"

namespace glimmerfold::infra::vision {
namespace {

using glimmerfold::testing::EngineServer;
using glimmerfold::testing::Served;

// Sixteen hex digits four times over, 64 in all, the length of a SHA-256 digest in hex. No archive
// is hashed here, so the value itself is arbitrary.
constexpr std::string_view kDigest =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

const InferCatalog kOneLinux{
    .version = "1.2.0",
    .platforms = {
        {"linux-x86_64", {.url = "https://x.example/a.zip", .sha256 = std::string(kDigest)}}}};

struct ParseCase {
  std::string name;
  std::string text;
  std::optional<InferCatalog> catalog;  // none: an error
  std::string error_part;               // part of the error text
};

TEST(ParseInferCatalog, FollowsTheManifestRules) {
  // The asset object closes itself, so the rows that end with it add three braces: for platforms,
  // infer and the manifest.
  const std::string asset =
      R"({"url": "https://x.example/a.zip", "sha256": ")" + std::string(kDigest) + R"("})";
  // A section that is absent, null, or has an empty version or no platforms gives "infer catalog
  // missing"; an absent version key is reported by field name instead. One incomplete asset fails
  // the whole catalogue, even if another platform's entry is complete. Objects may also come as
  // arrays with the values in field order, as in ["1.2.0", {...}]. Repeated keys are errors in the
  // manifest and the catalogue, but go unnoticed inside values the parser skips.
  const std::vector<ParseCase> cases = {
      {"updater keys only",
       R"({"version": "2.1.0", "platforms": {}})",
       {},
       "infer catalog missing"},
      {"infer null", R"({"infer": null})", {}, "infer catalog missing"},
      {"empty version",
       R"({"infer": {"version": "", "platforms": {"linux-x86_64": )" + asset + "}}}",
       {},
       "infer catalog missing"},
      {"platforms absent", R"({"infer": {"version": "1.2.0"}})", {}, "infer catalog missing"},
      {"platforms empty",
       R"({"infer": {"version": "1.2.0", "platforms": {}}})",
       {},
       "infer catalog missing"},
      {"no version",
       R"({"infer": {"platforms": {"linux-x86_64": )" + asset + "}}}",
       {},
       "missing field `version`"},
      {"asset without sha256 on another platform",
       R"({"infer": {"version": "1.2.0", "platforms": {"linux-x86_64": )" + asset +
           R"(, "windows-x86_64": {"url": "https://x"}}}})",
       {},
       "missing field `sha256`"},
      {"asset without url",
       R"({"infer": {"version": "1.2.0", "platforms": {"a": {"sha256": "x"}}}})",
       {},
       "missing field `url`"},
      {"the catalogue",
       R"({"version": "9", "infer": {"version": "1.2.0", "extra": 1, "platforms": {"linux-x86_64": )" +
           asset + "}}}",
       kOneLinux, ""},
      {"extra key inside an asset",
       R"({"infer": {"version": "1.2.0", "platforms": {"linux-x86_64": {"url": "https://x.example/a.zip", "sha256": ")" +
           std::string(kDigest) + R"(", "size": 5}}}})",
       kOneLinux, ""},
      {"the archive's signature beside its digest",
       R"({"infer": {"version": "1.2.0", "platforms": {"linux-x86_64": {"url": "u", "sha256": "d", "signature": "s"}}}})",
       InferCatalog{.version = "1.2.0",
                    .platforms = {{"linux-x86_64", {.url = "u", .sha256 = "d", .signature = "s"}}}},
       ""},
      {"a signature that is not text",
       R"({"infer": {"version": "1.2.0", "platforms": {"linux-x86_64": {"url": "u", "sha256": "d", "signature": 1}}}})",
       {},
       "invalid type: integer"},
      {"array forms",
       R"([["1.2.0", {"linux-x86_64": ["https://x.example/a.zip", ")" + std::string(kDigest) +
           R"("]}]])",
       kOneLinux, ""},
      {"empty manifest array", "[]", {}, "infer catalog missing"},
      {"catalogue array without version", R"([[]])", {}, "missing field `version`"},
      {"duplicate key in the catalogue",
       R"({"infer": {"version": "1.2.0", "version": "1.3.0", "platforms": {"linux-x86_64": )" +
           asset + "}}}",
       {},
       "duplicate field `version`"},
      {"duplicate key in the manifest",
       R"({"infer": null, "infer": null})",
       {},
       "duplicate field `infer`"},
      {"duplicate inside the updater's values is not looked at",
       R"({"platforms": {"a": 1, "a": 2}, "infer": {"version": "1.2.0", "platforms": {"linux-x86_64": )" +
           asset + "}}}",
       kOneLinux, ""},
      {"wrong type", R"({"infer": {"version": 12, "platforms": {}}})", {}, "invalid type: integer"},
      {"platforms not a map",
       R"({"infer": {"version": "1", "platforms": []}})",
       {},
       "invalid type: sequence"},
      {"trailing text", R"({"infer": null} x)", {}, "parse error"},
      {"empty text", "", {}, "parse error"},
      {"not an object", "12", {}, "invalid type: integer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_infer_catalog(c.text);
    if (c.catalog) {
      ASSERT_TRUE(parsed) << parsed.error();
      // Whole values are compared, so an unknown key such as extra or size must leave no trace.
      EXPECT_EQ(*parsed, *c.catalog);
    } else {
      ASSERT_FALSE(parsed);
      EXPECT_NE(parsed.error().find(c.error_part), std::string::npos) << parsed.error();
    }
  }
}

TEST(ParseInferCatalog, KeepsTheVersionAsSentAndTheLaterOfTwoPlatformEntries) {
  // Platform names are keys of a map, not fields: the repeated "p" is no error, and the second
  // entry, with url b, replaces the first. The spaces around the version stay.
  auto parsed = parse_infer_catalog(
      R"({"infer": {"version": " 1.2.0 ", "platforms": {"p": {"url": "a", "sha256": "1"},)"
      R"( "p": {"url": "b", "sha256": "2"}}}})");
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->version, " 1.2.0 ");
  ASSERT_EQ(parsed->platforms.size(), 1u);
  EXPECT_EQ(parsed->platforms.at("p"), (InferAsset{.url = "b", .sha256 = "2"}));
}

TEST(DecodeBodyText, ByteOrderMarkThenCharsetThenUtf8) {
  struct Case {
    std::string name;
    std::string body;
    std::string content_type;
    std::string text;
  };
  // A byte-order mark outranks the header: FF FE 7B 00 7D 00 gives "{}" although the header says
  // utf-8. Without a mark the charset is used, so E9 in ISO-8859-1 becomes C3 A9; an unknown
  // charset or malformed header falls back to UTF-8. Explicit lengths keep the zero bytes in the
  // literals, and "a\xFF" is split from "b" because b would be read as another hex digit. The code
  // unit D800 has no partner and becomes U+FFFD.
  const std::vector<Case> cases = {
      {"plain", "{}", "application/json", "{}"},
      {"utf-8 mark removed", "\xEF\xBB\xBF{}", "", "{}"},
      {"utf-16le mark", std::string("\xFF\xFE{\0}\0", 6), "text/plain; charset=utf-8", "{}"},
      {"utf-16be mark", std::string("\xFE\xFF\0{\0}", 6), "", "{}"},
      {"utf-16le charset", std::string("\xE9\0", 2), "application/json; charset=\"UTF-16LE\"",
       "\xC3\xA9"},
      {"latin-1 charset", "\xE9", "text/plain;charset=iso-8859-1", "\xC3\xA9"},
      {"unknown charset is utf-8", "\xC3\xA9", "text/plain; charset=klingon", "\xC3\xA9"},
      {"bad header is utf-8", "\xC3\xA9", "text/plain; charset=latin1\x01", "\xC3\xA9"},
      {"not a media type is utf-8", "\xC3\xA9", "charset=latin1", "\xC3\xA9"},
      {"invalid utf-8 replaced",
       "a\xFF"
       "b",
       "",
       "a\xEF\xBF\xBD"
       "b"},
      {"lone surrogate replaced", std::string("\xFF\xFE\x00\xD8", 4), "", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_body_text(c.body, c.content_type), c.text);
  }
}

// googletest makes a new fixture, and with it a new server, for each test, so the requests of one
// test are not counted in another. The manifest is the JSON form of kOneLinux.
class FetchCatalog : public ::testing::Test {
 protected:
  std::string manifest =
      R"({"infer": {"version": "1.2.0", "platforms": {"linux-x86_64": {"url": "https://x.example/a.zip", "sha256": ")" +
      std::string(kDigest) + R"("}}}})";
  EngineServer server;
};

TEST_F(FetchCatalog, SendsTheHeadersAndAFreshQuery) {
  server.serve("/glimmerfold-latest.json", {.body = manifest, .content_type = "application/json"});
  auto fetched = fetch_infer_catalog(server.sources(), std::chrono::seconds(3));
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_EQ(*fetched, kOneLinux);
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].user_agent, "Mozilla/5.0 (compatible; glimmerfold/2.0)");
  EXPECT_EQ(seen[0].referer, "https://maker.example/");
  EXPECT_FALSE(seen[0].query_t.empty());
  // The query value must be digits throughout. An empty string would pass this check, which is why
  // emptiness is tested separately.
  EXPECT_EQ(seen[0].query_t.find_first_not_of("0123456789"), std::string::npos);
}

TEST_F(FetchCatalog, AnswersByStatusBodyAndTime) {
  struct Case {
    std::string name;
    Served served;
    std::chrono::milliseconds timeout;
    std::string error_part;  // empty: the catalogue
  };
  // An error status is named with its reason phrase, and 599 has none. 204 gets past the status
  // check, but its empty body does not parse. The two slow answers lie on either side of their
  // limits: 2500 ms against 800 ms, and 300 ms against 3 s. A dropped connection must give an
  // error, not a shortened manifest.
  const std::vector<Case> cases = {
      {"200", {.body = manifest}, std::chrono::seconds(3), ""},
      {"byte-order mark", {.body = "\xEF\xBB\xBF" + manifest}, std::chrono::seconds(3), ""},
      {"chunked", {.body = manifest, .mode = Served::Mode::chunked}, std::chrono::seconds(3), ""},
      {"404",
       {.status = 404, .body = "gone"},
       std::chrono::seconds(3),
       "latest.json HTTP 404 Not Found"},
      {"unknown status",
       {.status = 599},
       std::chrono::seconds(3),
       "latest.json HTTP 599 <unknown status code>"},
      {"204 is not a manifest", {.status = 204}, std::chrono::seconds(3), "parse error"},
      {"slow beyond the limit",
       {.body = manifest, .delay = std::chrono::milliseconds(2500)},
       std::chrono::milliseconds(800),
       "timed out"},
      {"slow within the limit",
       {.body = manifest, .delay = std::chrono::milliseconds(300)},
       std::chrono::seconds(3),
       ""},
      {"dropped",
       {.body = manifest, .mode = Served::Mode::dropped},
       std::chrono::seconds(3),
       "transfer closed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.serve("/glimmerfold-latest.json", c.served);
    auto fetched = fetch_infer_catalog(server.sources(), c.timeout);
    if (c.error_part.empty()) {
      ASSERT_TRUE(fetched) << fetched.error();
      EXPECT_EQ(*fetched, kOneLinux);
    } else {
      ASSERT_FALSE(fetched);
      EXPECT_NE(fetched.error().find(c.error_part), std::string::npos) << fetched.error();
    }
  }
}

TEST_F(FetchCatalog, FollowsRedirectsOnlyToAllowedAddresses) {
  server.serve("/moved.json", {.body = manifest});
  server.serve("/glimmerfold-latest.json", {.status = 302, .location = server.url("/moved.json")});
  // The redirect target is plain http too, and passes because the test's sources permit the
  // loopback address.
  auto fetched = fetch_infer_catalog(server.sources(), std::chrono::seconds(3));
  ASSERT_TRUE(fetched) << fetched.error();

  // A plain-http address that is not the loopback one is refused before any request.
  server.serve("/glimmerfold-latest.json",
               {.status = 301, .location = "http://localhost:1/glimmerfold-latest.json"});
  fetched = fetch_infer_catalog(server.sources(), std::chrono::seconds(3));
  ASSERT_FALSE(fetched);
  EXPECT_NE(fetched.error().find("https only"), std::string::npos) << fetched.error();

  // Without the test's permission even the loopback server is refused: https only.
  auto strict = server.sources();
  strict.allow_loopback_http = false;
  // The path still redirects to a refused address, which would give the same "https only" text.
  // The unchanged request count is what shows that the first address was refused before anything
  // was sent.
  const auto before = server.seen().size();
  fetched = fetch_infer_catalog(strict, std::chrono::seconds(3));
  ASSERT_FALSE(fetched);
  EXPECT_NE(fetched.error().find("https only"), std::string::npos) << fetched.error();
  EXPECT_EQ(server.seen().size(), before);
}

}  // namespace
}  // namespace glimmerfold::infra::vision
