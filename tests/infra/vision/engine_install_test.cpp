/*
 * Runs install_engine for both engines against a local server, a scratch data folder and a signing
 * key made for the test. Each test arranges routes, files already installed and settings, calls
 * the install, then compares the outcome with the files, the saved settings, the requests and, in
 * one test, the log lines. Results have two levels: the outer error means that the command itself
 * failed, as with a poisoned lock or an unwritable settings file, while an engine that cannot be
 * installed is an ordinary outcome with a code.
 */
#include "infra/vision/engine_install.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>

#include "infra/config/settings_store.hpp"
#include "infra/signature/minisign_keys.hpp"
#include "infra/vision/engine_download.hpp"
#include "support/data_folder.hpp"
#include "support/engine_server.hpp"
#include "support/log_capture.hpp"
#include "support/poisoned.hpp"
#include "support/recording_sink.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"
#include "support/zip_archive.hpp"

namespace glimmerfold::infra::vision {
namespace {

namespace fs = std::filesystem;
using glimmerfold::testing::DataFolder;
using glimmerfold::testing::EngineServer;
using glimmerfold::testing::LogCapture;
using glimmerfold::testing::make_zip;
using glimmerfold::testing::MinisignKey;
using glimmerfold::testing::read_bytes;
using glimmerfold::testing::RecordingSink;
using glimmerfold::testing::ScopedEnv;
using glimmerfold::testing::ScratchDir;
using glimmerfold::testing::Served;
using glimmerfold::testing::write_bytes;

// Its digest is pinned in the fixture, so any other model content counts as wrong.
const std::string kModel(3000, 'm');

// A ZIP archive's bytes, made in a scratch folder.
std::string zip_bytes(const std::vector<testing::ZipEntry>& entries) {
  ScratchDir dir;
  make_zip(dir / "a.zip", entries);
  // The archive is copied into a string, so callers do not depend on the scratch folder.
  return read_bytes(dir / "a.zip");
}

// By default the realesrgan route works as it stands, while infer has an archive and a model but
// no catalogue. Tests of catalogue installs must call serve_catalog first.
class Install : public ::testing::Test {
 protected:
  // Members are initialised before this body runs, so the archives declared further down are ready
  // to be hashed and served here.
  Install() {
    // A value inherited from the shell could offer a local build and turn cases that expect no
    // source into successes.
    env.set("GLIMMERFOLD_INFER_SRC", std::nullopt);
    sources = server.sources();
    // The pinned digests are computed from the very bytes served below, so a case has to change
    // one side to provoke a mismatch.
    sources.realesrgan_sha256 = sha256_hex(realesrgan_zip);
    sources.model_sha256 = sha256_hex(kModel);
    sources.pubkey = key.public_base64();
    server.serve("/realesrgan.zip", {.body = realesrgan_zip});
    server.serve("/model.onnx", {.body = kModel});
    server.serve("/infer.zip", {.body = infer_zip});
  }

  std::expected<InstallOutcome, std::string> install(std::string_view id) {
    return install_engine(live, events, sources, id);
  }
  // The ".minisig" text of `bytes` by `by` (default: the build's key) with `comment`.
  std::string signature_of(std::string_view bytes, const std::string& comment,
                           const MinisignKey* by = nullptr) {
    // Each call overwrites the same scratch file; only the signature text is kept.
    const fs::path file = scratch.write("signed/glimmerfold-infer.zip", bytes);
    return (by ? *by : key).sign(file, false, comment);
  }
  // A catalogue offering the archive at /infer.zip; its signature defaults to the build key's
  // over infer_zip for `version`.
  void serve_catalog(std::string_view sha256, std::string_view version = "1.2.0",
                     std::optional<std::string> signature = std::nullopt) {
    // The default signature covers infer_zip whatever sha256 is passed, so a case with a bad
    // digest still has a good signature and fails for the digest alone.
    if (!signature)
      signature = signature_of(infer_zip, "glimmerfold-infer " + std::string(version));
    // The outer version, 2.1.0, differs from the engine's on purpose-built data: an install
    // reporting it would have read the wrong field.
    server.serve("/glimmerfold-latest.json",
                 {.body = nlohmann::json{{"version", "2.1.0"},
                                         {"infer",
                                          {{"version", version},
                                           {"platforms",
                                            {{"linux-x86_64",
                                              {{"url", server.url("/infer.zip")},
                                               {"sha256", sha256},
                                               {"signature", *signature}}}}}}}}
                              .dump()});
  }
  // An inference program installed as a download of `version` with `sha256` marked.
  fs::path installed_infer(std::string_view version, std::string_view sha256) {
    // The .sha256 marker decides whether the copy is current: equal to the catalogue's digest it
    // is kept, while a value such as "old" makes the install try the catalogue's archive first.
    const fs::path folder = data.data() / "engines/infer" / version;
    write_bytes(folder / "glimmerfold-infer", "#!/bin/sh\n");
    write_bytes(folder / ".version", version);
    write_bytes(folder / ".sha256", sha256);
    return folder / "glimmerfold-infer";
  }
  void place_model(std::string_view bytes) {
    write_bytes(data.data() / "engines/infer/models/birefnet_lite.onnx", bytes);
  }
  // Reads the settings back through load_settings instead of looking at live, so it shows what was
  // really saved.
  config::AppConfig stored() const { return config::load_settings(); }
  std::vector<std::string> tmp_files() const {
    std::vector<std::string> names;
    // A tmp folder that does not exist sets ec and gives an empty list, so "no leftovers" also
    // holds when nothing was ever downloaded.
    std::error_code ec;
    for (fs::directory_iterator it(data.data() / "tmp", ec), end; !ec && it != end; ++it)
      names.push_back(it->path().filename());
    return names;
  }

  ScopedEnv env;
  ScratchDir scratch;
  MinisignKey key;
  DataFolder data;
  EngineServer server;
  RecordingSink events;
  // The settings in memory, behind a lock that tests can poison. They can differ from the saved
  // file, which is why some tests check one and some the other.
  Guarded<config::AppConfig> live{config::AppConfig{}};
  // The program sits inside a top folder of the archive, and that folder stays part of the
  // installed path.
  std::string realesrgan_zip = zip_bytes(
      {{.name = "realesrgan-ncnn-vulkan-20220424-ubuntu/realesrgan-ncnn-vulkan", .content = "#!"},
       {.name = "realesrgan-ncnn-vulkan-20220424-ubuntu/models/realesrgan-x4plus.param",
        .content = "p"}});
  std::string infer_zip = zip_bytes({{.name = "glimmerfold-infer", .content = "#!/bin/sh\n"}});
  EngineSources sources;
};

// Ids must match exactly: another case, an empty id and a trailing space are all unknown. The
// command still succeeds, and the outcome carries the code.
TEST_F(Install, UnknownIdsTouchNothing) {
  testing::poison(live);  // not even the settings lock is taken
  for (std::string id : {"INFER", "", "realesrgan "}) {
    auto outcome = install(id);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(*outcome, install_err("unknown_engine", id));
  }
  EXPECT_TRUE(server.seen().empty());
  // Not even the data folder may be created for an unknown id.
  EXPECT_FALSE(fs::exists(data.data()));
}

// For a known id the lock is needed, so poisoning shows up as an error of the whole command and
// not as an outcome with a code.
TEST_F(Install, PoisonedSettingsFailTheCommand) {
  testing::poison(live);
  auto outcome = install("realesrgan");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "poisoned lock: another task failed inside");
}

TEST_F(Install, RealesrganConfiguredIsDiscovered) {
  ScratchDir dir;
  // The content is arbitrary: an existing file at the configured path is enough, and the fixed
  // version is reported for it.
  const fs::path exe = dir.write("my-upscaler", "anything");
  (void)live.with([&](config::AppConfig& s) { s.realesrgan_cmd_path = exe.string(); });
  auto outcome = install("realesrgan");
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, install_ok("discovered", exe, "20220424"));
  EXPECT_TRUE(server.seen().empty());
  // The path was set only in live above, so finding it here shows that a discovered engine is
  // saved too.
  EXPECT_EQ(stored().realesrgan_cmd_path, exe.string());
}

TEST_F(Install, RealesrganRoutes) {
  struct Case {
    std::string name;
    Served served;
    std::string digest;  // empty: the archive's
    // None means that the install succeeds; the other cases compare this code and look for
    // detail_part within the detail.
    std::optional<std::string> code;
    std::string detail_part;
    int requests;
  };
  // A valid archive without the program. Its case passes this archive's own digest, so the
  // checksum holds and the failure comes from unpacking.
  const std::string bad_zip = zip_bytes({{.name = "readme.txt", .content = "r"}});
  const std::vector<Case> cases = {
      {"404", {.status = 404}, "", "download_failed", "download failed: HTTP 404 Not Found", 1},
      {"mismatch", {.body = "not the archive"}, "", "download_failed", "checksum mismatch", 1},
      {"placeholder",
       {.body = realesrgan_zip},
       "PLACEHOLDER",
       "download_failed",
       "engine checksum is not pinned for this platform",
       0},
      {"dropped",
       {.body = realesrgan_zip, .mode = Served::Mode::dropped},
       "",
       "download_failed",
       "transfer closed",
       1},
      {"no executable inside",
       {.body = bad_zip},
       sha256_hex(bad_zip),
       "extract_failed",
       "extracted archive is missing realesrgan-ncnn-vulkan",
       1},
      {"downloaded", {.body = realesrgan_zip}, "", std::nullopt, "", 1},
  };
  // The successful case has to stay last: it leaves an engine and a stored path behind, and a
  // later install would discover them and send no request.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.serve("/realesrgan.zip", c.served);
    sources.realesrgan_sha256 = c.digest.empty() ? sha256_hex(realesrgan_zip) : c.digest;
    // The server's counts run on from case to case, so only the difference belongs to this one.
    const int before = server.requests_for("/realesrgan.zip");
    auto outcome = install("realesrgan");
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(server.requests_for("/realesrgan.zip") - before, c.requests);
    // Holds after failures as well as success: a broken or mismatched archive must not stay in
    // tmp.
    EXPECT_TRUE(tmp_files().empty());
    if (c.code) {
      EXPECT_FALSE(outcome->ok);
      EXPECT_EQ(outcome->method, "");
      EXPECT_EQ(outcome->code, c.code);
      ASSERT_TRUE(outcome->detail);
      EXPECT_NE(outcome->detail->find(c.detail_part), std::string::npos) << *outcome->detail;
      EXPECT_EQ(stored().realesrgan_cmd_path, "");
    } else {
      // Engine folder, then version, then the archive's own top folder, then the program.
      const fs::path exe = data.data() /
                           "engines/realesrgan/20220424/realesrgan-ncnn-vulkan-20220424-ubuntu/"
                           "realesrgan-ncnn-vulkan";
      EXPECT_EQ(*outcome, install_ok("download", exe, "20220424"));
      EXPECT_EQ(stored().realesrgan_cmd_path, exe.string());
      struct stat st {};
      ASSERT_EQ(::stat(exe.c_str(), &st), 0);
      // The unpacked program has to be executable by its owner, or it could not be started.
      EXPECT_TRUE(st.st_mode & S_IXUSR);
      ASSERT_FALSE(events.events().empty());
      EXPECT_EQ(events.events().back().payload["id"], "realesrgan");
    }
  }
}

TEST_F(Install, InstallationsOfOneEngineTakeTurns) {
  // The 300 ms delay keeps the first download running long enough for the second install to arrive
  // meanwhile.
  server.serve("/realesrgan.zip",
               {.body = realesrgan_zip, .delay = std::chrono::milliseconds(300)});
  // std::launch::async forces real threads; the default policy may defer both calls until get(),
  // and they would then run one after the other anyway.
  auto first = std::async(std::launch::async, [&] { return install("realesrgan"); });
  auto second = std::async(std::launch::async, [&] { return install("realesrgan"); });
  auto a = first.get();
  auto b = second.get();
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->ok && b->ok);
  // The second waited and then found the first one's engine.
  EXPECT_EQ(server.requests_for("/realesrgan.zip"), 1);
  EXPECT_EQ(server.max_running(), 1);
  // Either thread may go first, so the two methods are compared as a set.
  EXPECT_EQ(std::set<std::string>({a->method, b->method}),
            (std::set<std::string>{"download", "discovered"}));
}

// The full route: catalogue, signed archive, then model. It leaves the program in a folder named
// after its version, the model in a shared models folder, and no temporary or .part file.
TEST_F(Install, InferFromTheCatalogue) {
  serve_catalog(sha256_hex(infer_zip));
  auto outcome = install("infer");
  ASSERT_TRUE(outcome) << outcome.error();
  const fs::path folder = data.data() / "engines/infer/1.2.0";
  EXPECT_EQ(*outcome, install_ok("download", folder / "glimmerfold-infer", "1.2.0"));
  // This marker is what a later install compares with the catalogue to see whether the program is
  // current.
  EXPECT_EQ(read_bytes(folder / ".sha256"), sha256_hex(infer_zip));
  EXPECT_EQ(read_bytes(data.data() / "engines/infer/models/birefnet_lite.onnx"), kModel);
  EXPECT_TRUE(tmp_files().empty());
  EXPECT_FALSE(fs::exists(data.data() / "engines/infer/models/birefnet_lite.onnx.part"));
  EXPECT_EQ(stored().infer_cmd_path, (folder / "glimmerfold-infer").string());
  for (const auto& e : events.events()) EXPECT_EQ(e.payload["id"], "infer");
  EXPECT_EQ(server.requests_for("/model.onnx"), 1);
}

// The request counts show how far each case got. A missing signature, a wrong version or a foreign
// key is found before the archive is requested (0), but a signature over other bytes can only be
// found out once the archive is there (1). An installed program is a fallback when the catalogue
// fails, yet a model that cannot be fetched fails the whole install.
TEST_F(Install, InferRoutes) {
  struct Case {
    std::string name;
    // Runs after the routes, key, data folder and settings are reset, so it states only what
    // differs from a catalogue answering 404 and nothing installed.
    std::function<void()> arrange;
    std::optional<std::string> code;  // none: ok
    std::optional<std::string> detail_part;
    std::string version;  // when ok
    int archive_requests;
    int model_requests;
  };
  const std::string digest = sha256_hex(infer_zip);
  // Makes well-formed signatures that differ from the accepted ones only in the key.
  const MinisignKey other_key;
  const std::vector<Case> cases = {
      {"nothing anywhere", [] {}, "INFER_DOWNLOAD_UNAVAILABLE", std::nullopt, "", 0, 0},
      {"catalogue without this platform",
       [&] {
         // The catalogue is readable but lists another platform only, which gives the same code as
         // no catalogue at all, and no detail.
         server.serve("/glimmerfold-latest.json",
                      {.body = R"({"infer": {"version": "1", "platforms": {"windows-x86_64": )"
                               R"({"url": "https://x", "sha256": "y"}}}})"});
       },
       "INFER_DOWNLOAD_UNAVAILABLE", std::nullopt, "", 0, 0},
      {"placeholder asset digest", [&] { serve_catalog("PLACEHOLDER"); }, "download_failed",
       "engine checksum is not pinned for this platform", "", 0, 0},
      {"archive mismatch", [&] { serve_catalog(std::string(64, '0')); }, "download_failed",
       "checksum mismatch", "", 1, 0},
      // Whoever serves the catalogue cannot choose the program: only what the build's key
      // signed for this version is fetched and unpacked.
      {"archive not signed", [&] { serve_catalog(digest, "1.2.0", ""); }, "download_failed",
       "the catalog's glimmerfold-infer 1.2.0 is refused: its archive is not signed", "", 0, 0},
      {"archive signed for another version",
       [&] { serve_catalog(digest, "1.2.0", signature_of(infer_zip, "glimmerfold-infer 1.1.0")); },
       "download_failed",
       "is refused: it is signed as \"glimmerfold-infer 1.1.0\", not as \"glimmerfold-infer "
       "1.2.0\"",
       "", 0, 0},
      {"archive signed with another key",
       [&] {
         // The signed comment names the right program and version, so the key is the only thing
         // left to refuse.
         serve_catalog(digest, "1.2.0",
                       signature_of(infer_zip, "glimmerfold-infer 1.2.0", &other_key));
       },
       "download_failed", "is refused: it is signed with another key", "", 0, 0},
      {"signature over other bytes",
       [&] { serve_catalog(digest, "1.2.0", signature_of("other", "glimmerfold-infer 1.2.0")); },
       "download_failed",
       "the downloaded glimmerfold-infer 1.2.0 is refused: its signature does not verify", "", 1,
       0},
      {"a build without a key",
       [&] {
         // The archive is still correctly signed; what is missing is the key to check it with. The
         // loop puts the key back for the next case.
         serve_catalog(digest);
         sources.pubkey.clear();
       },
       "download_failed", "this build has no release key, so it installs no downloaded program", "",
       0, 0},
      {"installed and current",
       [&] {
         // The catalogue offers 1.2.0, yet the installed 1.0.0 is kept: the matching digest
         // decides, not the version number.
         serve_catalog(digest);
         installed_infer("1.0.0", digest);
         place_model(kModel);
       },
       std::nullopt, std::nullopt, "1.0.0", 0, 0},
      {"installed, catalogue unreachable",
       [&] {
         // With no catalogue to compare against, the "old" marker does not matter and the
         // installed program is used.
         installed_infer("1.0.0", "old");
         place_model(kModel);
       },
       std::nullopt, std::nullopt, "1.0.0", 0, 0},
      {"installed, update fails",
       [&] {
         // The digests differ, so the archive is requested once; when that answers 404 the
         // installed 1.0.0 still serves.
         serve_catalog(digest);
         server.serve("/infer.zip", {.status = 404});
         installed_infer("1.0.0", "old");
         place_model(kModel);
       },
       std::nullopt, std::nullopt, "1.0.0", 1, 0},
      {"installed, model with another digest",
       [&] {
         // The model is judged by its digest, not by its presence: the stale one is fetched anew
         // and replaced.
         installed_infer("1.0.0", "old");
         place_model("stale model");
       },
       std::nullopt, std::nullopt, "1.0.0", 0, 1},
      {"installed, model download fails",
       [&] {
         // No model is placed, so one must be downloaded. The installed program does not save the
         // outcome, and its path is not stored.
         installed_infer("1.0.0", "old");
         server.serve("/model.onnx", {.status = 503});
       },
       "download_failed", "download failed: HTTP 503 Service Unavailable", "", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from an empty data folder and fresh settings.
    fs::remove_all(data.data());
    (void)live.with([](config::AppConfig& s) { s = config::AppConfig{}; });
    // Undoes routes changed by an earlier case, such as the 404 for the archive or the 503 for the
    // model.
    server.serve("/glimmerfold-latest.json", {.status = 404});
    server.serve("/infer.zip", {.body = infer_zip});
    server.serve("/model.onnx", {.body = kModel});
    sources.pubkey = key.public_base64();
    c.arrange();
    // Taken after arrange and just before the install, so the differences below count this
    // install's requests alone.
    const int archives = server.requests_for("/infer.zip");
    const int models = server.requests_for("/model.onnx");
    auto outcome = install("infer");
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(server.requests_for("/infer.zip") - archives, c.archive_requests);
    EXPECT_EQ(server.requests_for("/model.onnx") - models, c.model_requests);
    EXPECT_TRUE(tmp_files().empty());
    if (c.code) {
      EXPECT_EQ(outcome->ok, false);
      EXPECT_EQ(outcome->code, c.code);
      if (c.detail_part) {
        ASSERT_TRUE(outcome->detail);
        EXPECT_NE(outcome->detail->find(*c.detail_part), std::string::npos) << *outcome->detail;
      } else {
        // A case without detail_part requires the detail to be absent, not merely unchecked.
        EXPECT_EQ(outcome->detail, std::nullopt);
      }
      EXPECT_EQ(stored().infer_cmd_path, "");
      EXPECT_FALSE(fs::exists(data.data() / "engines/infer/1.2.0")) << "nothing was unpacked";
    } else {
      EXPECT_TRUE(outcome->ok) << outcome->detail.value_or("");
      // An infer program that was already installed is also reported as "download", even when this
      // call fetched nothing.
      EXPECT_EQ(outcome->method, "download");
      EXPECT_EQ(outcome->version, c.version);
      EXPECT_EQ(read_bytes(data.data() / "engines/infer/models/birefnet_lite.onnx"), kModel);
      // The path handed to the caller and the path saved for later runs have to agree.
      EXPECT_EQ(stored().infer_cmd_path, *outcome->path);
    }
  }
}

// A source that fails is logged as a warning, while one that simply does not apply, such as a
// catalogue without this platform or an outdated copy, is logged as info. Nothing is logged when
// the installed program is current.
TEST_F(Install, InferLogsEachSourceItPassesOverAndWhy) {
  // Lines of the module's logger as "info: …" and "warning: …".
  const auto info = [](std::string message) { return "info: " + message; };
  const auto warn = [](std::string message) { return "warning: " + message; };
  const std::string digest = sha256_hex(infer_zip);
  struct Case {
    std::string name;
    std::function<std::vector<std::string>()> arrange;  // gives the lines expected
  };
  const std::vector<Case> cases = {
      {"catalogue unreachable",
       [&] {
         return std::vector{
             warn("the catalog of glimmerfold-infer is passed over: latest.json HTTP 404 Not "
                  "Found")};
       }},
      {"catalogue without this platform",
       [&] {
         server.serve("/glimmerfold-latest.json",
                      {.body = R"({"infer": {"version": "1", "platforms": {"windows-x86_64": )"
                               R"({"url": "https://x", "sha256": "y"}}}})"});
         return std::vector{
             info("the catalog's glimmerfold-infer 1 is passed over: it has no build for "
                  "linux-x86_64")};
       }},
      {"archive not signed",
       [&] {
         serve_catalog(digest, "1.2.0", "");
         return std::vector{
             warn("the catalog's archive of glimmerfold-infer 1.2.0 is passed over: the "
                  "catalog's glimmerfold-infer 1.2.0 is refused: its archive is not signed")};
       }},
      {"installed, update fails",
       [&] {
         serve_catalog(digest);
         server.serve("/infer.zip", {.status = 404});
         const fs::path exe = installed_infer("1.0.0", "old");
         place_model(kModel);
         // The order is part of the check: the outdated program is passed over first, then the
         // archive that would have replaced it. The install then falls back to that program.
         return std::vector{
             info("the installed glimmerfold-infer " + exe.string() +
                  " is passed over: the catalog offers 1.2.0"),
             warn("the catalog's archive of glimmerfold-infer 1.2.0 is passed over: download "
                  "failed: HTTP 404 Not Found")};
       }},
      {"installed and current",
       [&] {
         serve_catalog(digest);
         installed_infer("1.0.0", digest);
         place_model(kModel);
         return std::vector<std::string>{};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data.data());
    (void)live.with([](config::AppConfig& s) { s = config::AppConfig{}; });
    // Only the routes that cases here change are reset; none of them touches the model route or
    // the key.
    server.serve("/glimmerfold-latest.json", {.status = 404});
    server.serve("/infer.zip", {.body = infer_zip});
    const std::vector<std::string> expected = c.arrange();
    // Created after arrange, so that it captures the lines of the install only. It has to exist
    // before install is called.
    LogCapture logs;
    auto outcome = install("infer");
    ASSERT_TRUE(outcome) << outcome.error();
    std::vector<std::string> lines;
    // Other modules may log during an install, so lines are kept by target; the rest are compared
    // exactly, in order and number.
    for (const auto& line : logs.lines())
      if (line.target == "glimmerfold_lib::infra::vision")
        lines.push_back(
            fmt::format("{}: {}", spdlog::level::to_string_view(line.level), line.message));
    EXPECT_EQ(lines, expected);
  }
}

// No catalogue is served, so the local build is the only source left.
TEST_F(Install, InferFallsBackToALocalBuild) {
#ifndef GLIMMERFOLD_DEV_ENGINES
  // GTEST_SKIP returns from the test at run time; the code below is still compiled in either
  // build.
  GTEST_SKIP() << "built without GLIMMERFOLD_DEV_ENGINES";
#endif
  ScratchDir dir;
  const fs::path build = dir.script("glimmerfold-infer", "exit 0");
  // Replaces the unset value from the fixture's constructor.
  env.set("GLIMMERFOLD_INFER_SRC", build.string());
  auto outcome = install("infer");
  ASSERT_TRUE(outcome) << outcome.error();
  // A local build is copied into the data folder like a downloaded one: it is reported as
  // "download", under the version 0.1.0.
  EXPECT_EQ(*outcome,
            install_ok("download", data.data() / "engines/infer/0.1.0/glimmerfold-infer", "0.1.0"));
}

// Saving the settings is the last thing to go wrong here: by then the engine is on disk and its
// path is in memory, and neither is rolled back.
TEST_F(Install, AFailedSettingsWriteFailsTheCommandButKeepsTheEngine) {
  fs::create_directories(data.data() / "settings.json");  // a folder: the file cannot replace it
  auto outcome = install("realesrgan");
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().starts_with("IO error: ")) << outcome.error();
  // Read from live because the saved file could not be written; the path there must lead to a
  // program that exists.
  const auto path = live.with([](config::AppConfig& s) { return s.realesrgan_cmd_path; });
  ASSERT_TRUE(path);
  EXPECT_FALSE(path->empty());
  EXPECT_TRUE(fs::exists(*path));
}

}  // namespace
}  // namespace glimmerfold::infra::vision
