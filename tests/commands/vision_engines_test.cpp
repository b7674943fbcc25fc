/*
 * Calls the vision-engine commands by name through a headless application and compares their JSON
 * answers, the settings they leave and the events they emit with what is expected. A status answer
 * depends on the files below the `engines` folder, the settings, the pins and key in `sources`,
 * and the catalogue the server hands out, so a test arranges these first and calls the command
 * last. The application holds a pointer to the fixture's `sources`, which is why a test can change
 * them in place between two calls.
 */
#include "commands/vision_engines.hpp"

#include <gtest/gtest.h>

#include <future>

#include "infra/config/settings_store.hpp"
#include "infra/signature/minisign_keys.hpp"
#include "infra/vision/engine_download.hpp"
#include "infra/vision/engine_status.hpp"
#include "support/data_folder.hpp"
#include "support/engine_server.hpp"
#include "support/headless_app.hpp"
#include "support/poisoned.hpp"
#include "support/scratch_dir.hpp"

namespace glimmerfold::commands::vision_engines {
namespace {

namespace fs = std::filesystem;
using infra::vision::EngineStatus;
using nlohmann::json;
using testing::DataFolder;
using testing::EngineServer;
using testing::HeadlessApp;
using testing::MinisignKey;
using testing::Served;
using testing::write_bytes;

// 64 hexadecimal digits, the length of a SHA-256 value. The same digest serves for the pins, the
// catalogue entry and the installed marker, so a marker holding it means that the catalogue's
// build is already here.
const std::string kDigest = "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789";

// Members are built in the order they are declared and destroyed in reverse. `server` must come
// before `sources`, which is filled from it, and `h` comes last so that the application is gone
// before the `sources` it points to.
class VisionStatus : public ::testing::Test {
 protected:
  VisionStatus() {
    // A build with its digests pinned and its release key.
    sources.realesrgan_sha256 = kDigest;
    sources.model_sha256 = kDigest;
    sources.pubkey = key.public_base64();
    // Only the address is handed over, so a later change to `sources` reaches the next command
    // without registering the state again.
    h.app.mutable_services().vision_sources = &sources;
    h.register_state();
  }
  // A catalogue offering 1.2.0 for `platform`, signed by the build's key unless `signed_build`
  // is false.
  std::string catalog(std::string_view platform, bool signed_build = true) const {
    json asset = {{"url", "https://x.example/a.zip"}, {"sha256", kDigest}};
    if (signed_build)
      asset["signature"] =
          key.sign(scratch.write("a.zip", "archive"), false, "glimmerfold-infer 1.2.0");
    // For linux-x86_64 this gives
    // {"infer":{"platforms":{"linux-x86_64":{...}},"version":"1.2.0"}}, with the asset as the
    // innermost object.
    return json{{"infer", {{"version", "1.2.0"}, {"platforms", {{platform, asset}}}}}}.dump();
  }
  fs::path engines() const { return data.data() / "engines"; }
  // Changes the settings in memory and leaves settings.json unwritten, which the test of the file
  // picks relies on to see whether a command saved.
  void set(std::string config::AppConfig::*field, std::string value) {
    (void)h.app.state()->app_config.with([&](config::AppConfig& s) { s.*field = value; });
  }
  json check() {
    // A failed call is reported without ending the test, since a function that returns a value
    // cannot use ASSERT. The caller then gets a null JSON value, whose size is 0. The text after
    // `<<` is evaluated only on a failure, so error() is not asked of a result that holds a value.
    auto outcome = h.call("check_vision_engines");
    EXPECT_TRUE(outcome.value) << outcome.value.error();
    return outcome.value ? json::parse(*outcome.value) : json();
  }

  DataFolder data;
  testing::ScratchDir scratch;
  MinisignKey key;
  EngineServer server;
  infra::vision::EngineSources sources = server.sources();
  HeadlessApp h;
};

TEST_F(VisionStatus, NothingInstalledOffline) {
  // Port 1 of the local machine normally has no listener, so the catalogue cannot be reached.
  sources.catalog_url = "http://127.0.0.1:1/glimmerfold-latest.json";
  // Whole objects are compared, whatever their key order, so this also says that `version` and
  // `path` are left out for an engine that is not there.
  EXPECT_EQ(check(), json::parse(R"([
    {"id":"realesrgan","found":false,"license":"MIT","downloadable":true,"updateAvailable":false},
    {"id":"infer","found":false,"license":"MIT","downloadable":true,"updateAvailable":false}])"));
}

// A case names only what sets it apart: id, found, a version where one is answered, and
// updateAvailable where it is true. The loop adds the keys whose values are the same throughout
// and checks `path` by its presence.
TEST_F(VisionStatus, EachEngineByItsFiles) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    json realesrgan;  // the expected entries, path aside
    json infer;
  };
  const json absent_r = {{"id", "realesrgan"}, {"found", false}};
  const json absent_i = {{"id", "infer"}, {"found", false}};
  // The folder's name does not decide the version: a program in folder 1.2.0 without a .version
  // marker is answered as 0.1.0.
  const auto infer_exe = [&](std::string_view folder) {
    write_bytes(engines() / "infer" / folder / "glimmerfold-infer", "#!");
    return engines() / "infer" / folder / "glimmerfold-infer";
  };
  // The model lies beside the program folders, not inside one, and `found` for the inference
  // engine needs both the program and the model.
  const auto model = [&] { write_bytes(engines() / "infer/models/birefnet_lite.onnx", "m"); };
  const std::vector<Case> cases = {
      {"configured Real-ESRGAN",
       [&] {
         // Neither the name nor the content is that of the engine: a configured file is taken as
         // it is and answered with version 20220424.
         const fs::path exe = data.root() / "any-file";
         write_bytes(exe, "x");
         set(&config::AppConfig::realesrgan_cmd_path, exe.string());
       },
       {{"id", "realesrgan"}, {"found", true}, {"version", "20220424"}},
       absent_i},
      {"installed Real-ESRGAN",
       [&] { write_bytes(engines() / "realesrgan/20220424/bin/realesrgan-ncnn-vulkan", "x"); },
       {{"id", "realesrgan"}, {"found", true}, {"version", "20220424"}},
       absent_i},
      {"inference program without a model, no marker", [&] { infer_exe("a"); }, absent_r, absent_i},
      {"inference program without a model, with a marker",
       [&] {
         infer_exe("a");
         // The line break is not part of the version answered, and the version is answered
         // although the missing model keeps `found` false.
         write_bytes(engines() / "infer/a/.version", "2.0.0\n");
       },
       absent_r,
       {{"id", "infer"}, {"found", false}, {"version", "2.0.0"}}},
      {"found without a marker",
       [&] {
         infer_exe("a");
         model();
       },
       absent_r,
       {{"id", "infer"}, {"found", true}, {"version", "0.1.0"}}},
      {"found, catalogue offers it, no digest marker",
       [&] {
         // Without a .sha256 marker the installed build cannot be matched with the catalogue's
         // digest, so the update is offered even though the folder already bears the offered
         // version.
         infer_exe("1.2.0");
         model();
         server.serve("/glimmerfold-latest.json", {.body = catalog("linux-x86_64")});
       },
       absent_r,
       {{"id", "infer"}, {"found", true}, {"version", "0.1.0"}, {"updateAvailable", true}}},
      {"found, catalogue offers an unsigned build",
       [&] {
         // The same files as in the case before; the missing signature alone takes the offer away.
         infer_exe("1.2.0");
         model();
         server.serve("/glimmerfold-latest.json", {.body = catalog("linux-x86_64", false)});
       },
       absent_r,
       {{"id", "infer"}, {"found", true}, {"version", "0.1.0"}}},
      {"found, catalogue has the installed digest",
       [&] {
         infer_exe("1.2.0");
         // This marker equals the catalogue's digest, so there is nothing to update to.
         write_bytes(engines() / "infer/1.2.0/.sha256", kDigest);
         write_bytes(engines() / "infer/1.2.0/.version", "1.2.0");
         model();
         server.serve("/glimmerfold-latest.json", {.body = catalog("linux-x86_64")});
       },
       absent_r,
       {{"id", "infer"}, {"found", true}, {"version", "1.2.0"}}},
      {"found, catalogue for another platform",
       [&] {
         infer_exe("1.2.0");
         model();
         // The expectations hold on a linux-x86_64 machine, for which this catalogue has no entry.
         server.serve("/glimmerfold-latest.json", {.body = catalog("windows-x86_64")});
       },
       absent_r,
       {{"id", "infer"}, {"found", true}, {"version", "0.1.0"}}},
      {"found, catalogue too slow",
       [&] {
         infer_exe("1.2.0");
         model();
         // The delay is as long as the time the loop allows for a whole check, so the check has to
         // give up on the catalogue before the answer arrives.
         server.serve("/glimmerfold-latest.json",
                      {.body = catalog("linux-x86_64"), .delay = std::chrono::milliseconds(3000)});
       },
       absent_r,
       {{"id", "infer"}, {"found", true}, {"version", "0.1.0"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so files, settings and the served catalogue of the case before
    // are cleared here, ahead of arrange().
    std::error_code ec;
    fs::remove_all(data.data(), ec);
    set(&config::AppConfig::realesrgan_cmd_path, "");
    set(&config::AppConfig::infer_cmd_path, "");
    // By default there is no catalogue. A case that needs one serves the same address again in
    // arrange(), which replaces this answer.
    server.serve("/glimmerfold-latest.json", {.status = 404});
    c.arrange();
    const auto started = std::chrono::steady_clock::now();
    json answer = check();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    // Ends the test when the answer is not two entries, because the loop below reads them by
    // position: Real-ESRGAN first, the inference engine second.
    ASSERT_EQ(answer.size(), 2u);
    const json* expected[] = {&c.realesrgan, &c.infer};
    for (int i = 0; i < 2; ++i) {
      json entry = answer[i];
      // The path lies in a temporary folder and differs from run to run, so only its presence is
      // compared and the key is dropped before the entries are.
      const bool has_path = entry.contains("path");
      entry.erase("path");
      json want = *expected[i];
      want["license"] = "MIT";
      want["downloadable"] = true;
      if (!want.contains("updateAvailable")) want["updateAvailable"] = false;
      EXPECT_EQ(entry, want);
      // Something that resolved is named, found or not.
      const bool resolved = want["found"] == true ||
                            (want["id"] == "infer" && c.name.starts_with("inference program"));
      // The cases with a program but no model are told by their names, which begin with "inference
      // program"; renaming one changes what is expected here.
      EXPECT_EQ(has_path, resolved) << answer[i];
    }
  }
}

// A download is offered only where this build can make it: its digests pinned, and for the
// inference program a key to verify a downloaded program, or a program already there.
TEST_F(VisionStatus, DownloadableOnlyWhatThisBuildCanFetch) {
  server.serve("/glimmerfold-latest.json", {.status = 404});
  struct Case {
    std::string name;
    std::function<void(infra::vision::EngineSources&)> change;
    bool realesrgan;
    bool infer;
  };
  const std::vector<Case> cases = {
      {"pinned, with a key", [](auto&) {}, true, true},
      {"Real-ESRGAN unpinned", [](auto& s) { s.realesrgan_sha256 = "PLACEHOLDER"; }, false, true},
      {"model unpinned", [](auto& s) { s.model_sha256 = "PLACEHOLDER"; }, true, false},
      {"no release key, no program", [](auto& s) { s.pubkey.clear(); }, true, false},
  };
  // The unchanged values are kept aside and assigned back for each case. The assignment writes
  // into the same object, so the application's pointer stays valid.
  const auto built = sources;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sources = built;
    c.change(sources);
    const json answer = check();
    EXPECT_EQ(answer[0]["downloadable"], c.realesrgan);
    EXPECT_EQ(answer[1]["downloadable"], c.infer);
  }
  // Without a key the model alone can still be fetched for a program that is here.
  sources = built;
  sources.pubkey.clear();
  // Written only now, because the last case of the table needs an inference engine with no program
  // in place.
  write_bytes(engines() / "infer/a/glimmerfold-infer", "#!");
  EXPECT_EQ(check()[1]["downloadable"], true);
}

// The status check waits for the catalogue no longer than its own limit, also for a server that
// takes the request and never answers; the check then goes on without a catalogue.
TEST_F(VisionStatus, ACatalogueServerThatNeverAnswersHoldsTheCheckOnlyForItsLimit) {
  // The real limit is checked as a value here; the rest of the test runs with 500 ms to stay
  // short.
  EXPECT_EQ(infra::vision::EngineSources{}.status_catalog_timeout, std::chrono::seconds(3));
  EXPECT_EQ(infra::vision::built_in_engine_sources().status_catalog_timeout,
            std::chrono::seconds(3));
  testing::SilentServer silent;
  sources.catalog_url = silent.url("/glimmerfold-latest.json");
  sources.status_catalog_timeout = std::chrono::milliseconds(500);
  sources.install_catalog_timeout = std::chrono::minutes(10);  // never the status check's
  write_bytes(engines() / "infer/1.2.0/glimmerfold-infer", "#!");
  write_bytes(engines() / "infer/models/birefnet_lite.onnx", "m");
  auto answer = std::async(std::launch::async, [&] { return check(); });
  // Two minutes is far above the 500 ms limit and far below the ten minutes for installs, so a
  // slow machine passes and a check that used the wrong limit does not.
  ASSERT_EQ(answer.wait_for(std::chrono::minutes(2)), std::future_status::ready);
  const json entries = answer.get();
  ASSERT_EQ(entries.size(), 2u);
  // Found, and with a reachable catalogue the missing digest marker would offer an update.
  EXPECT_EQ(entries[1]["found"], true);
  EXPECT_EQ(entries[1]["updateAvailable"], false);
  // Shows that the server was really asked; without this, a check that skipped the catalogue would
  // pass as well.
  EXPECT_GE(silent.connections(), 1);
}

TEST_F(VisionStatus, KeysComeInTheirOrder) {
  const EngineStatus status{.id = "infer", .found = true, .version = "1", .path = "/p"};
  std::vector<std::string> keys;
  // The object is walked directly, since the `json` type that check() parses into sorts its keys
  // and would hide their order.
  const auto json = answer_json(status);
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "found", "version", "path", "license",
                                            "downloadable", "updateAvailable"}));
}

TEST_F(VisionStatus, PoisonedSettingsAreAnError) {
  // Spoils the lock that set() and the commands go through; the command must then answer an error
  // and not a list of absent engines.
  testing::poison(h.app.state()->app_config);
  auto outcome = h.call("check_vision_engines");
  ASSERT_FALSE(outcome.value);
  EXPECT_EQ(outcome.value.error(), "poisoned lock: another task failed inside");
}

TEST_F(VisionStatus, InstallAnswersTheResultRecord) {
  server.serve("/realesrgan.zip", {.status = 404});
  sources.realesrgan_sha256 = kDigest;
  auto outcome = h.call("install_vision_engine", json{{"id", "realesrgan"}});
  // A download that fails is still an answered command: the failure stands in the record as ok
  // false with a code, not as the command's error.
  ASSERT_TRUE(outcome.value) << outcome.value.error();
  EXPECT_EQ(
      *outcome.value,
      R"({"ok":false,"method":"","code":"download_failed","detail":"download failed: HTTP 404 Not Found"})");
}

TEST_F(VisionStatus, InstallEmitsProgressThroughTheShell) {
  // The pin must be the digest of the very bytes served below, or the downloaded model would not
  // match it.
  sources.model_sha256 = infra::vision::sha256_hex("model");
  server.serve("/model.onnx", {.body = "model"});
  testing::ScratchDir dir;
  // With a configured program in place only the model is left to download, and the answer names
  // this program with the version used when no marker exists.
  const fs::path exe = dir.write("glimmerfold-infer", "#!");
  set(&config::AppConfig::infer_cmd_path, exe.string());
  auto outcome = h.call("install_vision_engine", json{{"id", "infer"}});
  ASSERT_TRUE(outcome.value) << outcome.value.error();
  EXPECT_EQ(*outcome.value, R"({"ok":true,"method":"download","path":")" + exe.string() +
                                R"(","version":"0.1.0"})");
  bool heard = false;
  // Other events may lie between, so one progress event for this engine anywhere in the list is
  // enough.
  for (const auto& e : h.shell.emitted())
    heard = heard || (e.event == "engine:download" && e.payload["id"] == "infer");
  EXPECT_TRUE(heard);
}

TEST_F(VisionStatus, PicksStoreTheChosenFileOrKeepTheOldValue) {
  // An answer of nullopt is a dialog closed without a choice: the reply is then the value from
  // before and nothing is saved. With "/old" before and "/new/infer" chosen, the reply is
  // "/new/infer" and settings.json appears.
  struct Case {
    std::string command;
    platform::DialogAnswer answer;
    std::string before;
    std::string reply;
    bool writes;
  };
  const std::vector<Case> cases = {
      {"pick_infer_path_dialog", std::nullopt, "", "", false},
      {"pick_infer_path_dialog", std::nullopt, "/old/infer", "/old/infer", false},
      {"pick_infer_path_dialog", platform::DialogAnswer{{"/new/infer"}}, "/old", "/new/infer",
       true},
      {"pick_realesrgan_path_dialog", std::nullopt, "/old/r", "/old/r", false},
      {"pick_realesrgan_path_dialog", platform::DialogAnswer{{"/new/r"}}, "", "/new/r", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.reply);
    std::error_code ec;
    // An earlier case may have saved; the file must be gone for its existence to tell about this
    // case.
    fs::remove(data.data() / "settings.json", ec);
    // One member pointer serves both to set the old value and to read the saved one, so a command
    // that stored into the other field would be noticed.
    const auto field = c.command == "pick_infer_path_dialog"
                           ? &config::AppConfig::infer_cmd_path
                           : &config::AppConfig::realesrgan_cmd_path;
    set(field, c.before);
    h.shell.script_dialog(c.answer);
    auto outcome = h.call(c.command);
    ASSERT_TRUE(outcome.value) << outcome.value.error();
    EXPECT_EQ(*outcome.value, json(c.reply).dump());
    EXPECT_EQ(fs::exists(data.data() / "settings.json"), c.writes);
    if (c.writes) {
      // Read back from the disk, so the choice is known to be saved and not just held in memory.
      EXPECT_EQ(config::load_settings().*field, c.reply);
    }
  }
}

}  // namespace
}  // namespace glimmerfold::commands::vision_engines
