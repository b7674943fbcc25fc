/*
 * Drives the updater from manifest to replaced program file against a release server on the
 * loopback address. A test publishes a manifest, calls check() and passes the offer's rid to
 * download_and_install() of the same Updater; after a refusal the program, its folder and the
 * download folder must be as before. Package ownership comes in through the package_of callback.
 * Some tests also ask the machine's own dpkg database, so they need a Debian-like system with
 * coreutils, dash and minisign installed.
 */
#include "infra/updater/updater.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "infra/signature/minisign_keys.hpp"
#include "infra/updater/release_server.hpp"
#include "infra/updater/test_overrides.hpp"
#include "platform/fs.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"

namespace glimmerfold::infra::updater {
namespace {

// The error text of `result`, or `fallback` when it succeeded.
template <typename T>
std::string error_of(const std::expected<T, std::string>& result, std::string fallback) {
  return result ? fallback : result.error();
}

namespace fs = std::filesystem;
using glimmerfold::testing::MinisignKey;
using glimmerfold::testing::ReleaseServer;
using glimmerfold::testing::ScratchDir;
using glimmerfold::testing::Serve;
using nlohmann::json;

constexpr std::string_view kOld = "#!/bin/sh\necho old program\n";
// This makes 200'028 bytes, against 27 for kOld. A dropped connection ends after half of it,
// 100'014 bytes.
const std::string kNew = "#!/bin/sh\necho new program\n" + std::string(200'000, '#') + "\n";

// gtest builds this fixture anew for each test, so a test starts with the old program installed,
// an empty download folder and a server that answers in full. The server binds its port while it
// is constructed, so url() can be used as soon as the fixture exists.
class UpdaterTest : public ::testing::Test {
 protected:
  UpdaterTest() {
    program = dir.write("bin/glimmerfold", kOld);
    ::chmod(program.c_str(), 0755);
    fs::create_directory(dir / "tmp");
    // The server sends `file`, while signatures are made over `new_file` on disk: the two must
    // hold the same bytes, or a good update would fail verification.
    server.file = kNew;
    new_file = dir.write("release/glimmerfold", kNew);
  }

  UpdaterConfig config() const {
    // The test server speaks plain http, which is refused unless loopback is allowed. The two
    // timeouts keep the stalling cases short: the server then sends nothing more until it is
    // stopped, so the updater has to give up by itself.
    return {.endpoint = server.url("/glimmerfold-latest.json"),
            .pubkey = key.public_base64(),
            .current_version = "2.0.3",
            .program = program,
            .temp_root = dir / "tmp",
            .allow_loopback_http = true,
            .check_timeout = std::chrono::milliseconds(2000),
            .stall_timeout = std::chrono::milliseconds(1000)};
  }

  // A manifest offering `version` whose signature is `signature` (default: the key's).
  std::string manifest_for(std::string_view version, std::optional<std::string> signature = {}) {
    return json{{"version", version},
                {"notes", "Faster PDF compression.\n<b>not markup</b>"},
                {"pub_date", "2026-12-01T10:00:00Z"},
                {"platforms",
                 {{std::string(platform_key()),
                   {{"url", server.url("/glimmerfold")},
                    {"signature", signature ? *signature : signed_as(version)}}}}}}
        .dump();
  }

  // The new file's signature with the trusted comment that names `version`.
  std::string signed_as(std::string_view version) const {
    // The version is bound into the signed comment because the file's signature alone does not say
    // which release it belongs to. A manifest that offers 2.1.0 with a file signed as 2.0.1 can so
    // be told apart.
    return key.sign(new_file, false, "glimmerfold " + std::string(version));
  }

  // Looks at the three places where a failed update could leave a trace. The counts rely on the
  // fixture: tmp/ starts empty and the program lies alone in bin/, so a second entry there is a
  // leftover.
  void expect_program_unchanged() const {
    EXPECT_EQ(*platform::read_file(program), kOld);
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the download folder was left behind";
    EXPECT_EQ(std::distance(fs::directory_iterator(program.parent_path()), {}), 1)
        << "something was written beside the program";
  }

  ScratchDir dir;
  MinisignKey key;
  ReleaseServer server;
  fs::path program;
  fs::path new_file;
};

TEST_F(UpdaterTest, AGoodSignatureInstallsTheNewProgramOverTheOld) {
  server.manifest = manifest_for("2.1.0");
  Updater updater(config());
  auto offer = updater.check();
  ASSERT_TRUE(offer) << offer.error();
  // The result has two layers: the outer one fails when the check itself failed, and the inner one
  // is empty when there is nothing newer.
  ASSERT_TRUE(offer->has_value());
  const auto answer = offer_json(**offer);
  EXPECT_EQ(answer["version"], "2.1.0");
  EXPECT_EQ(answer["currentVersion"], "2.0.3");
  EXPECT_EQ(answer["date"], "2026-12-01T10:00:00Z");
  EXPECT_EQ(answer["body"], "Faster PDF compression.\n<b>not markup</b>");

  // A process that runs the old program keeps its file whole.
  const int old_fd = ::open(program.c_str(), O_RDONLY);
  std::vector<std::string> events;
  std::uint64_t total = 0, announced = 0;
  bool old_in_place_while_downloading = true;
  auto installed = updater.download_and_install((*offer)->rid, [&](const DownloadEvent& e) {
    events.push_back(event_json(e)["event"]);
    if (e.kind == DownloadEvent::Kind::started) announced = e.content_length.value_or(0);
    total += e.chunk_length;
    // This runs at every event, the final one included, so the replacement may only happen after
    // the last event has been delivered.
    if (*platform::read_file(program) != kOld) old_in_place_while_downloading = false;
  });
  ASSERT_TRUE(installed) << installed.error();

  EXPECT_TRUE(old_in_place_while_downloading);
  EXPECT_EQ(*platform::read_file(program), kNew);
  struct ::stat info {};
  ASSERT_EQ(::stat(program.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  EXPECT_EQ(events.front(), "Started");
  EXPECT_EQ(events.back(), "Finished");
  EXPECT_EQ(announced, kNew.size());
  EXPECT_EQ(total, kNew.size());
  char first[32] = {};
  // The descriptor still refers to the file opened before the update, so it shows the old bytes
  // only if the new program was put in place as a separate file and not written over the old one.
  // Up to 31 bytes are read; kOld has 27, and the zeroed buffer ends the text after them.
  ASSERT_GT(::pread(old_fd, first, sizeof first - 1, 0), 0);
  EXPECT_EQ(std::string_view(first).substr(0, kOld.size()), kOld.substr(0, 31));
  ::close(old_fd);
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
  EXPECT_EQ(std::distance(fs::directory_iterator(program.parent_path()), {}), 1);
  // The offer is used up.
  EXPECT_FALSE(updater.download_and_install((*offer)->rid, [](const DownloadEvent&) {}));
}

TEST_F(UpdaterTest, WhatIsNotNewerIsNoUpdate) {
  // These versions come with valid signatures, so only the comparison with 2.0.3 can turn them
  // down: a leading v does not count, and a pre-release such as 2.0.3-rc.1 ranks below its
  // release.
  for (const char* version : {"2.0.3", "2.0.2", "v2.0.3", "2.0.3-rc.1", "1.9.9"}) {
    server.manifest = manifest_for(version);
    auto offer = Updater(config()).check();
    ASSERT_TRUE(offer) << version << ": " << offer.error();
    EXPECT_FALSE(offer->has_value()) << version;
  }
  EXPECT_EQ(server.downloads, 0);
  expect_program_unchanged();
}

TEST_F(UpdaterTest, ARefusedUpdateLeavesTheProgramAsItWas) {
  MinisignKey other;
  const auto bad_file = dir.write("release/other", "#!/bin/sh\necho evil\n");
  const auto prehashed = signed_as("2.1.0");
  std::string swapped = prehashed;
  {  // "ED" read as "Ed": the legacy form's check over the prehashed signature.
    // Skips the comment line and the first base64 character. "ED" encodes to "RU" and "Ed" to
    // "RW": D (0x44) and d (0x64) differ in a single bit, which falls in the second character, so
    // changing that character alone changes the algorithm mark and leaves key id and signature as
    // they were.
    const auto at = swapped.find('\n') + 2;
    swapped[at] = swapped[at] == 'U' ? 'W' : 'U';
  }
  struct Case {
    const char* name;
    std::string signature;
    Serve serve;
    std::string error_start;
    // True when check() must refuse by itself. The key id and the trusted comment stand in the
    // signature and can be judged without the file; whether the signature fits the bytes is known
    // only after the download.
    bool refused_at_check = false;
  };
  const std::string port_text = server.url("");
  // Three of these signatures are made with the right key over the right bytes, and only their
  // trusted comment gives them away: the older version, minisign's own comment and the other
  // program. A tab in that comment has to appear escaped in the message.
  const Case cases[] = {
      {"bad signature", key.sign(bad_file, false, "glimmerfold 2.1.0"), Serve::whole,
       "the update 2.1.0 is refused: its signature does not verify"},
      {"another key", other.sign(new_file, false, "glimmerfold 2.1.0"), Serve::whole,
       "the update 2.1.0 is refused: it is signed with another key (key id ", true},
      {"prehashed read as legacy", swapped, Serve::whole,
       "the update 2.1.0 is refused: its signature does not verify"},
      {"signed for an older version", signed_as("2.0.1"), Serve::whole,
       "the update 2.1.0 is refused: it is signed as \"glimmerfold 2.0.1\", not as "
       "\"glimmerfold 2.1.0\"",
       true},
      {"signed with minisign's own comment", key.sign(new_file, false, "timestamp:1\tfile:x"),
       Serve::whole,
       "the update 2.1.0 is refused: it is signed as \"timestamp:1\\u0009file:x\", not as ", true},
      {"signed for another program", key.sign(new_file, false, "glimmerfold-infer 2.1.0"),
       Serve::whole, "the update 2.1.0 is refused: it is signed as \"glimmerfold-infer 2.1.0\"",
       true},
      {"not a signature", "untrusted comment: x\n", Serve::whole,
       "the update 2.1.0 is refused: not a minisign signature: ", true},
      {"404", prehashed, Serve::not_found, "the update could not be downloaded: 404 Not Found"},
      {"dropped connection", prehashed, Serve::dropped, "the update download failed: "},
      {"stalled server", prehashed, Serve::stalled, "the update download failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.manifest = manifest_for("2.1.0", c.signature);
    server.serve = c.serve;
    Updater updater(config());
    auto offer = updater.check();
    if (c.refused_at_check) {
      ASSERT_FALSE(offer);
      EXPECT_TRUE(offer.error().starts_with(c.error_start)) << offer.error();
    } else {
      ASSERT_TRUE(offer && offer->has_value()) << error_of(offer, "no update");
      auto installed = updater.download_and_install((*offer)->rid, [](const DownloadEvent&) {});
      ASSERT_FALSE(installed);
      EXPECT_TRUE(installed.error().starts_with(c.error_start)) << installed.error();
    }
    // Runs after each case, so an unfinished download has to be cleared away as well as a complete
    // one that was refused.
    expect_program_unchanged();
  }
}

TEST_F(UpdaterTest, AFailedCheckSaysWhy) {
  struct Case {
    const char* name;
    std::string manifest;
    std::function<void(UpdaterConfig&)> change;
    std::string error_start;
  };
  // The config still allows loopback http here, so this shows that the exception depends on the
  // host and that the download address is held to the same rule as the endpoint.
  json http_url = json::parse(manifest_for("2.1.0"));
  http_url["platforms"][std::string(platform_key())]["url"] = "http://example.com/glimmerfold";
  json other_platform = json::parse(manifest_for("2.1.0"));
  other_platform["platforms"] = {{"windows-x86_64", {{"url", "https://x/y"}, {"signature", "s"}}}};
  const auto keep = [](UpdaterConfig&) {};
  // "127.0.0.1:x" is the user information; the host is localhost, which reaches this server.
  const std::string userinfo_endpoint =
      "http://127.0.0.1:x@localhost:" + server.url("").substr(17) + "/glimmerfold-latest.json";
  const Case cases[] = {
      {"no key in this build", manifest_for("2.1.0"), [](UpdaterConfig& c) { c.pubkey.clear(); },
       std::string(kNotConfigured)},
      {"no endpoint in this build", manifest_for("2.1.0"),
       [](UpdaterConfig& c) { c.endpoint.clear(); }, std::string(kNotConfigured)},
      {"404", "", keep, "the update manifest could not be fetched: 404 Not Found"},
      {"not JSON", "<html>", keep, "the update manifest is not valid: not JSON"},
      {"no version", R"({"platforms":{}})", keep,
       "the update manifest is not valid: \"version\" is missing"},
      {"plain http outside tests", manifest_for("2.1.0"),
       [](UpdaterConfig& c) { c.allow_loopback_http = false; },
       "the update address " + server.url("/glimmerfold-latest.json") + " is not an https address"},
      {"plain http to another host behind user information", manifest_for("2.1.0"),
       [&](UpdaterConfig& c) { c.endpoint = userinfo_endpoint; },
       "the update address " + userinfo_endpoint + " is not an https address"},
      {"plain http download", http_url.dump(), keep,
       "the update address http://example.com/glimmerfold is not an https address"},
      {"no file for this platform", other_platform.dump(), keep,
       "the update 2.1.0 offers nothing for " + std::string(platform_key())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.manifest = c.manifest;
    auto cfg = config();
    c.change(cfg);
    auto offer = Updater(cfg).check();
    ASSERT_FALSE(offer);
    EXPECT_TRUE(offer.error().starts_with(c.error_start)) << offer.error();
  }

  // Set after the table because it stays on: the server now sends a single byte and falls silent,
  // and the check timeout of 2000 ms has to end the call.
  server.manifest_stalls = true;
  auto offer = Updater(config()).check();
  ASSERT_FALSE(offer);
  EXPECT_TRUE(offer.error().starts_with("the update manifest could not be fetched: "))
      << offer.error();
  expect_program_unchanged();
}

TEST_F(UpdaterTest, AProgramThatAPackageInstalledOrDivertsIsNotReplaced) {
  struct Case {
    PackageClaim claim;
    std::string why;
  };
  for (const auto& c : std::vector<Case>{
           {PackageClaim{"glimmerfold"}, " belongs to the package glimmerfold"},
           {PackageClaim{"dash", true}, " is diverted by the package dash"},
       }) {
    SCOPED_TRACE(c.why);
    server.manifest = manifest_for("2.1.0");
    auto cfg = config();
    cfg.package_of = [claim = c.claim](const fs::path&) { return std::optional(claim); };
    Updater updater(cfg);
    auto offer = updater.check();
    ASSERT_TRUE(offer && offer->has_value());
    auto installed = updater.download_and_install((*offer)->rid, [](const DownloadEvent&) {});
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "the program file " + fs::canonical(program).string() + c.why +
                                     "; update it through the system's package manager");
    // The owner is asked before the download, so no request for the file reaches the server,
    // although check() has offered the update all the same.
    EXPECT_EQ(server.downloads, 0);
    expect_program_unchanged();
  }
}

// On a merged /usr the package database may know the file by another name than the one the
// program runs as: every name is asked.
TEST_F(UpdaterTest, EveryNameOfTheProgramFileIsAskedForItsPackage) {
  server.manifest = manifest_for("2.1.0");
  fs::create_directory(dir / "link");
  const fs::path started = dir / "link" / "glimmerfold";
  fs::create_symlink(program, started);
  // One round has the package record the link's name, the other the resolved name. Other names are
  // answered with nullopt, so giving up after the first name asked would miss the owner in one of
  // the rounds.
  for (const fs::path& recorded : {started, fs::canonical(program)}) {
    SCOPED_TRACE(recorded.string());
    auto cfg = config();
    cfg.program = started;
    std::vector<fs::path> asked;
    cfg.package_of = [&](const fs::path& name) {
      asked.push_back(name);
      return name == recorded ? std::optional(PackageClaim{"glimmerfold"}) : std::nullopt;
    };
    Updater updater(cfg);
    auto offer = updater.check();
    ASSERT_TRUE(offer && offer->has_value()) << error_of(offer, "no update");
    auto installed = updater.download_and_install((*offer)->rid, [](const DownloadEvent&) {});
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().find("belongs to the package glimmerfold"), std::string::npos)
        << installed.error();
    EXPECT_NE(std::find(asked.begin(), asked.end(), recorded), asked.end());
  }

  // The real database: coreutils records /bin/true, the file that /usr/bin/true resolves to.
  auto cfg = config();
  cfg.program = "/usr/bin/true";
  cfg.package_of = dpkg_package_of;
  Updater updater(cfg);
  auto offer = updater.check();
  ASSERT_TRUE(offer && offer->has_value()) << error_of(offer, "no update");
  auto installed = updater.download_and_install((*offer)->rid, [](const DownloadEvent&) {});
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(),
            "the program file /usr/bin/true belongs to the package coreutils; "
            "update it through the system's package manager");
  // /bin/sh, which dash diverts and owns, is named by its owner.
  cfg.program = "/bin/sh";
  Updater shell_updater(cfg);
  offer = shell_updater.check();
  ASSERT_TRUE(offer && offer->has_value()) << error_of(offer, "no update");
  installed = shell_updater.download_and_install((*offer)->rid, [](const DownloadEvent&) {});
  ASSERT_FALSE(installed);
  // The message gives the owner and not the diversion, although the database holds both for
  // /bin/sh, and it names the file that the path resolves to.
  EXPECT_EQ(installed.error(), "the program file " + fs::canonical("/bin/sh").string() +
                                   " belongs to the package dash; update it through the system's "
                                   "package manager");
  EXPECT_EQ(server.downloads, 0);
  expect_program_unchanged();
}

// The test build lets a test point the real program at its own release server; the variables
// that are unset or empty leave the build's values.
TEST(UpdaterTestOverrides, TheTestBuildTakesTheLocalServerKeyAndProgramFile) {
#ifndef GLIMMERFOLD_TEST_UPDATER
  // GTEST_SKIP returns from the test, so the assertions below run only in a build configured for
  // the overrides.
  GTEST_SKIP() << "built without GLIMMERFOLD_TEST_UPDATER";
#endif
  ASSERT_TRUE(test_overrides_enabled()) << "the test build is configured with the overrides";
  glimmerfold::testing::ScopedEnv env;
  // The key is set but empty, which counts as not given: the config's own "a2V5" has to survive.
  env.set("GLIMMERFOLD_TEST_UPDATER_ENDPOINT", "http://127.0.0.1:9/glimmerfold-latest.json")
      .set("GLIMMERFOLD_TEST_UPDATER_PUBKEY", "")
      .set("GLIMMERFOLD_TEST_UPDATER_PROGRAM", "/tmp/stand-in");
  UpdaterConfig config{.endpoint = "https://example.com/glimmerfold-latest.json",
                       .pubkey = "a2V5",
                       .program = "/usr/bin/glimmerfold"};
  apply_test_overrides(config);
  EXPECT_EQ(config.endpoint, "http://127.0.0.1:9/glimmerfold-latest.json");
  EXPECT_TRUE(config.allow_loopback_http);
  EXPECT_EQ(config.pubkey, "a2V5");
  EXPECT_EQ(config.program, "/tmp/stand-in");
}

TEST(DpkgPackageOf, NamesThePackageOfASystemFileOnly) {
  EXPECT_EQ(dpkg_package_of("/usr/bin/minisign"), std::optional(PackageClaim{"minisign"}));
  // Debian's dash diverts /bin/sh and owns it: its answer begins with the diversion's lines.
  EXPECT_EQ(dpkg_package_of("/bin/sh"), std::optional(PackageClaim{"dash"}));
  ScratchDir dir;
  EXPECT_EQ(dpkg_package_of(dir.write("glimmerfold", "x")), std::nullopt);
}

// dpkg-query -S's lines as dpkg writes them: a diversion line names no owner.
TEST(DpkgPackageOf, ReadsOwnerAndDiversionLines) {
  struct Case {
    std::string_view answer;
    std::optional<PackageClaim> claim;
  };
  // An owner line wins over diversion lines, and the claim is marked as diverted only when no
  // owner is named. The owner is all that stands before the final ": /bin/sh", so libc6:amd64
  // keeps its colon and a list of packages stays one string. A local diversion names no package
  // and gives nullopt. Paths must match in full, since /bin/shell also begins with /bin/sh.
  const Case cases[] = {
      {"dash: /bin/sh\n", PackageClaim{"dash"}},
      {"diversion by dash from: /bin/sh\ndiversion by dash to: /bin/sh.distrib\ndash: /bin/sh\n",
       PackageClaim{"dash"}},
      {"diversion by dash from: /bin/sh\ndiversion by dash to: /bin/sh.distrib\n",
       PackageClaim{"dash", true}},
      {"diversion by dash from: /bin/sh.distrib\ndiversion by dash to: /bin/sh\n",
       PackageClaim{"dash", true}},
      {"diversion by postgresql-common from: /bin/sh\npostgresql-common, libpq-dev: /bin/sh\n",
       PackageClaim{"postgresql-common, libpq-dev"}},
      {"libc6:amd64: /bin/sh\n", PackageClaim{"libc6:amd64"}},
      {"local diversion from: /bin/sh\nlocal diversion to: /bin/sh.mine\n", std::nullopt},
      // dpkg matches patterns: lines of other paths say nothing of this one.
      {"dash: /bin/sh.distrib\ndiversion by dash from: /bin/shell\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(dpkg_claim_in(c.answer, "/bin/sh"), c.claim) << c.answer;
}

}  // namespace
}  // namespace glimmerfold::infra::updater
