/*
 * Checks the digest helpers on fixed strings, then runs engine downloads against a local test
 * server, mostly through a shared fixture. A typical test serves a body, status or redirect at a
 * path, downloads it to a scratch destination, and compares the returned error, the file on disk,
 * the progress events and the number of requests the server saw. Both halves of a refusal matter:
 * the error text, and the proof that nothing was requested or left behind. The last test checks a
 * file already on disk, with no server involved.
 */
#include "infra/vision/engine_download.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/data_folder.hpp"
#include "support/engine_server.hpp"
#include "support/recording_sink.hpp"
#include "support/scratch_dir.hpp"

namespace glimmerfold::infra::vision {
namespace {

namespace fs = std::filesystem;
using glimmerfold::testing::EngineServer;
using glimmerfold::testing::read_bytes;
using glimmerfold::testing::RecordingSink;
using glimmerfold::testing::ScratchDir;
using glimmerfold::testing::Served;

// The 26-letter cycle makes misplaced or missing bytes visible: 5000 is 192 * 26 + 8, so the body
// ends in 'h'.
const std::string kBody = [] {
  std::string body;
  for (int i = 0; i < 5000; ++i) body += static_cast<char>('a' + i % 26);
  return body;
}();

TEST(Sha256Hex, IsTheKnownDigest) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Letter case is ignored, but the text must otherwise be exactly the digest: a trailing newline, a
// leading space, 63 of the 64 characters or an empty string all fail.
TEST(DigestRules, CaseAsideButNothingElse) {
  const std::string d = sha256_hex("abc");
  std::string upper = d;
  // toupper is undefined for negative values, which a plain char may hold, so the character goes
  // through unsigned char first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string expected;
    bool matches;
  };
  for (const Case& c : std::vector<Case>{{d, true},
                                         {upper, true},
                                         {d + "\n", false},
                                         {" " + d, false},
                                         {d.substr(0, 63), false},
                                         {"", false}}) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(digest_matches(d, c.expected), c.matches);
  }
  // The marker is a case-sensitive prefix: "PLACEHOLDER-linux" counts, while "PLACEHOLDE", one
  // letter short, does not.
  EXPECT_TRUE(digest_is_placeholder("PLACEHOLDER"));
  EXPECT_TRUE(digest_is_placeholder("PLACEHOLDER-linux"));
  EXPECT_FALSE(digest_is_placeholder("placeholder"));
  EXPECT_FALSE(digest_is_placeholder("PLACEHOLDE"));
}

// GoogleTest builds a new fixture for each test, so request counts and recorded events start from
// nothing.
class Download : public ::testing::Test {
 protected:
  std::expected<void, std::string> fetch(std::string_view path, std::string_view digest) {
    return download_engine_file(events, server.sources(), "infer", server.url(path), destination,
                                digest);
  }
  // Payloads keep their key order in ordered_json, which the check that "id" comes first relies
  // on.
  std::vector<nlohmann::ordered_json> progress() const {
    std::vector<nlohmann::ordered_json> out;
    for (const auto& e : events.events()) {
      EXPECT_EQ(e.name, "engine:download");
      out.push_back(e.payload);
    }
    return out;
  }

  EngineServer server;
  RecordingSink events;
  ScratchDir dir;
  // Neither parent folder exists yet, so a successful fetch also proves that they are created. It
  // is built from dir and must stay declared after it.
  fs::path destination = dir / "new" / "folders" / "file.zip";
};

// The refusal comes before any side effect: no request, no parent folder and no event, even though
// the route would have answered.
TEST_F(Download, PlaceholderDigestSendsNothing) {
  server.serve("/f", {.body = kBody});
  for (std::string digest : {"PLACEHOLDER", "PLACEHOLDER0000"}) {
    auto got = fetch("/f", digest);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "engine checksum is not pinned for this platform");
  }
  EXPECT_TRUE(server.seen().empty());
  EXPECT_FALSE(fs::exists(destination.parent_path()));
  EXPECT_TRUE(events.events().empty());
}

// Without the upper-case marker the text is compared as a digest, so the body is fetched once,
// fails the comparison and is deleted.
TEST_F(Download, LowerCasePlaceholderIsADigestLikeAnyOther) {
  server.serve("/f", {.body = kBody});
  auto got = fetch("/f", "placeholder");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "checksum mismatch: expected placeholder, got " + sha256_hex(kBody));
  EXPECT_EQ(server.requests_for("/f"), 1);
  EXPECT_FALSE(fs::exists(destination));
}

struct RouteCase {
  std::string name;
  Served served;
  bool digest_right;
  std::string error_part;  // empty: success
  // Compared only when error_part is set; successful cases check the file's contents instead.
  bool file_stays;
};

// A mismatch or an HTTP error leaves no file, whereas a transfer that breaks off or times out
// leaves one at the destination.
TEST_F(Download, AnswersEachRoute) {
  const std::vector<RouteCase> cases = {
      {"whole", {.body = kBody}, true, "", true},
      {"chunked", {.body = kBody, .mode = Served::Mode::chunked}, true, "", true},
      {"mismatch deletes the file", {.body = kBody}, false, "checksum mismatch: expected ", false},
      {"404", {.status = 404, .body = "no"}, true, "download failed: HTTP 404 Not Found", false},
      {"500", {.status = 500}, true, "download failed: HTTP 500 Internal Server Error", false},
      {"dropped", {.body = kBody, .mode = Served::Mode::dropped}, true, "transfer closed", true},
      {"stalled", {.body = kBody, .mode = Served::Mode::stalled}, true, "timed out", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // Without this, the file from "whole" would still be there when "404" expects none.
    fs::remove_all(dir / "new", ec);
    server.serve("/f", c.served);
    auto sources = server.sources();
    // Bounds the stalled case, which ends only when this limit runs out.
    sources.download_timeout = std::chrono::milliseconds(1500);
    auto got = download_engine_file(events, sources, "infer", server.url("/f"), destination,
                                    c.digest_right ? sha256_hex(kBody) : sha256_hex("other"));
    if (c.error_part.empty()) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(read_bytes(destination), kBody);
      // lstat does not follow links, so a symlink at the destination would fail the regular-file
      // check.
      struct stat st {};
      ASSERT_EQ(::lstat(destination.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
    } else {
      ASSERT_FALSE(got);
      EXPECT_NE(got.error().find(c.error_part), std::string::npos) << got.error();
      EXPECT_EQ(fs::exists(destination), c.file_stays);
    }
  }
}

// The expected digest is quoted as the caller gave it, upper case included, although the
// comparison ignores case.
TEST_F(Download, MismatchNamesBothDigests) {
  server.serve("/f", {.body = kBody});
  const std::string expected = std::string(64, 'A');
  auto got = fetch("/f", expected);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "checksum mismatch: expected " + expected + ", got " + sha256_hex(kBody));
  EXPECT_FALSE(fs::exists(destination));
}

TEST_F(Download, ProgressCarriesTheTotalOnlyWhenAnnounced) {
  server.serve("/f", {.body = kBody});
  ASSERT_TRUE(fetch("/f", sha256_hex(kBody)));
  auto with_length = progress();
  ASSERT_FALSE(with_length.empty());
  // Starting from 0 with a strict comparison means that even the first event must report some
  // bytes and that no count may repeat; the last one must reach 5000.
  std::uint64_t last = 0;
  for (const auto& p : with_length) {
    EXPECT_EQ(p["id"], "infer");
    EXPECT_EQ(p["total"], kBody.size());
    EXPECT_GT(p["received"].get<std::uint64_t>(), last);
    last = p["received"].get<std::uint64_t>();
  }
  EXPECT_EQ(last, kBody.size());
  EXPECT_EQ(with_length.front().begin().key(), "id");

  // A sink of its own keeps the earlier events, which do carry a total, out of the check below.
  RecordingSink chunked_events;
  server.serve("/c", {.body = kBody, .mode = Served::Mode::chunked});
  ASSERT_TRUE(download_engine_file(chunked_events, server.sources(), "realesrgan", server.url("/c"),
                                   destination, sha256_hex(kBody)));
  const auto without = chunked_events.events();
  ASSERT_GT(without.size(), 1u);
  for (const auto& e : without) {
    EXPECT_EQ(e.payload["id"], "realesrgan");
    EXPECT_FALSE(e.payload.contains("total"));
  }
  EXPECT_EQ(without.back().payload["received"], kBody.size());
}

// With no bytes received there is nothing to report, yet the file is still created and its digest
// checked.
TEST_F(Download, EmptyBodySendsNoEventAndChecksTheEmptyDigest) {
  server.serve("/e", {.body = ""});
  ASSERT_TRUE(fetch("/e", sha256_hex("")));
  EXPECT_TRUE(fs::exists(destination));
  EXPECT_TRUE(events.events().empty());
}

TEST_F(Download, ReplacesAnExistingFileAndNeverWritesThroughALink) {
  // The old file is longer than the new body (20000 bytes against 5000), so a leftover tail would
  // show up in the comparison.
  testing::write_bytes(destination, std::string(20000, 'x'));
  server.serve("/f", {.body = kBody});
  ASSERT_TRUE(fetch("/f", sha256_hex(kBody)));
  EXPECT_EQ(read_bytes(destination), kBody);

  const fs::path victim = dir.write("victim", "keep");
  // The link can only be created once the downloaded file is gone. The next fetch must then fail,
  // not follow the link into victim.
  fs::remove(destination);
  fs::create_symlink(victim, destination);
  auto got = fetch("/f", sha256_hex(kBody));
  ASSERT_FALSE(got);
  EXPECT_EQ(read_bytes(victim), "keep");
}

// The chain mixes an absolute Location and a relative one, so both forms have to resolve before
// the body arrives.
TEST_F(Download, RedirectsAreFollowedAndEachAddressChecked) {
  server.serve("/f", {.body = kBody});
  server.serve("/hop2", {.status = 307, .location = "/f"});
  server.serve("/hop1", {.status = 302, .location = server.url("/hop2")});
  ASSERT_TRUE(fetch("/hop1", sha256_hex(kBody)));
  EXPECT_EQ(read_bytes(destination), kBody);

  // The permission for plain HTTP on the local server does not extend to a host reached by
  // redirect.
  server.serve("/away", {.status = 301, .location = "http://example.com/f"});
  auto got = fetch("/away", sha256_hex(kBody));
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().find("https only"), std::string::npos) << got.error();

  server.serve("/loop", {.status = 302, .location = "/loop"});
  got = fetch("/loop", sha256_hex(kBody));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "Maximum (10) redirects followed");
  // One original request plus the ten redirects followed makes 11.
  EXPECT_EQ(server.requests_for("/loop"), 11);
}

// Only allow_loopback_http differs from the sources used by the successful tests, so the refusal
// hangs on that flag alone.
TEST_F(Download, PlainHttpIsRefusedWithoutTheTestPermission) {
  server.serve("/f", {.body = kBody});
  auto strict = server.sources();
  strict.allow_loopback_http = false;
  auto got = download_engine_file(events, strict, "infer", server.url("/f"), destination,
                                  sha256_hex(kBody));
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().find("https only"), std::string::npos);
  EXPECT_TRUE(server.seen().empty());
}

TEST_F(Download, PlainHttpGoesOnlyToTheHost127001) {
  server.serve("/f", {.body = kBody});
  const std::string port = std::to_string(server.port());
  // Each reads as another host (localhost, which reaches the same server) to a parser.
  for (const std::string& url :
       {"http://127.0.0.1:x@localhost:" + port + "/f",
        "http://127.0.0.1:" + port + "@localhost:" + port + "/f",
        "http://127.0.0.1@localhost:" + port + "/f", "http://localhost:" + port + "/f"}) {
    SCOPED_TRACE(url);
    auto got = download_engine_file(events, server.sources(), "infer", url, destination,
                                    sha256_hex(kBody));
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().find("https only"), std::string::npos) << got.error();
  }
  EXPECT_TRUE(server.seen().empty());
}

TEST(VerifyFileSha256, ChecksWithoutChanging) {
  ScratchDir dir;
  const fs::path file = dir.write("model.onnx", kBody);
  EXPECT_TRUE(verify_file_sha256(file, sha256_hex(kBody)));
  // Here "abc" is the expected digest, not file content. Unlike a download, a mismatch leaves the
  // file in place.
  auto wrong = verify_file_sha256(file, "abc");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "checksum mismatch: expected abc, got " + sha256_hex(kBody));
  EXPECT_EQ(read_bytes(file), kBody);
  auto missing = verify_file_sha256(dir / "absent", sha256_hex(kBody));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace glimmerfold::infra::vision
