#include "commands/vision_engines.hpp"

#include <gtest/gtest.h>

#include "infra/config/settings_store.hpp"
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
using testing::Served;
using testing::write_bytes;

const std::string kDigest = "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789";

class VisionStatus : public ::testing::Test {
 protected:
  VisionStatus() {
    h.app.mutable_services().vision_sources = &sources;
    h.register_state();
  }
  std::string catalog(std::string_view platform) const {
    return json{
        {"infer",
         {{"version", "1.2.0"},
          {"platforms", {{platform, {{"url", "https://x.example/a.zip"}, {"sha256", kDigest}}}}}}}}
        .dump();
  }
  fs::path engines() const { return data.data() / "engines"; }
  void set(std::string config::AppConfig::*field, std::string value) {
    (void)h.app.state()->app_config.with([&](config::AppConfig& s) { s.*field = value; });
  }
  json check() {
    auto outcome = h.call("check_vision_engines");
    EXPECT_TRUE(outcome.value) << outcome.value.error();
    return outcome.value ? json::parse(*outcome.value) : json();
  }

  DataFolder data;
  EngineServer server;
  infra::vision::EngineSources sources = server.sources();
  HeadlessApp h;
};

TEST_F(VisionStatus, NothingInstalledOffline) {
  sources.catalog_url = "http://127.0.0.1:1/glimmerfold-latest.json";
  EXPECT_EQ(check(), json::parse(R"([
    {"id":"realesrgan","found":false,"license":"MIT","downloadable":true,"updateAvailable":false},
    {"id":"infer","found":false,"license":"MIT","downloadable":true,"updateAvailable":false}])"));
}

TEST_F(VisionStatus, EachEngineByItsFiles) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    json realesrgan;  // the expected entries, path aside
    json infer;
  };
  const json absent_r = {{"id", "realesrgan"}, {"found", false}};
  const json absent_i = {{"id", "infer"}, {"found", false}};
  const auto infer_exe = [&](std::string_view folder) {
    write_bytes(engines() / "infer" / folder / "glimmerfold-infer", "#!");
    return engines() / "infer" / folder / "glimmerfold-infer";
  };
  const auto model = [&] { write_bytes(engines() / "infer/models/birefnet_lite.onnx", "m"); };
  const std::vector<Case> cases = {
      {"configured Real-ESRGAN",
       [&] {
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
         infer_exe("1.2.0");
         model();
         server.serve("/glimmerfold-latest.json", {.body = catalog("linux-x86_64")});
       },
       absent_r,
       {{"id", "infer"}, {"found", true}, {"version", "0.1.0"}, {"updateAvailable", true}}},
      {"found, catalogue has the installed digest",
       [&] {
         infer_exe("1.2.0");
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
         server.serve("/glimmerfold-latest.json", {.body = catalog("windows-x86_64")});
       },
       absent_r,
       {{"id", "infer"}, {"found", true}, {"version", "0.1.0"}}},
      {"found, catalogue too slow",
       [&] {
         infer_exe("1.2.0");
         model();
         server.serve("/glimmerfold-latest.json",
                      {.body = catalog("linux-x86_64"), .delay = std::chrono::milliseconds(3000)});
       },
       absent_r,
       {{"id", "infer"}, {"found", true}, {"version", "0.1.0"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(data.data(), ec);
    set(&config::AppConfig::realesrgan_cmd_path, "");
    set(&config::AppConfig::infer_cmd_path, "");
    server.serve("/glimmerfold-latest.json", {.status = 404});
    c.arrange();
    const auto started = std::chrono::steady_clock::now();
    json answer = check();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    ASSERT_EQ(answer.size(), 2u);
    const json* expected[] = {&c.realesrgan, &c.infer};
    for (int i = 0; i < 2; ++i) {
      json entry = answer[i];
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
      EXPECT_EQ(has_path, resolved) << answer[i];
    }
  }
}

TEST_F(VisionStatus, KeysComeInTheirOrder) {
  const EngineStatus status{.id = "infer", .found = true, .version = "1", .path = "/p"};
  std::vector<std::string> keys;
  const auto json = infra::vision::to_json(status);
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "found", "version", "path", "license",
                                            "downloadable", "updateAvailable"}));
}

TEST_F(VisionStatus, PoisonedSettingsAreAnError) {
  testing::poison(h.app.state()->app_config);
  auto outcome = h.call("check_vision_engines");
  ASSERT_FALSE(outcome.value);
  EXPECT_EQ(outcome.value.error(), "poisoned lock: another task failed inside");
}

TEST_F(VisionStatus, InstallAnswersTheResultRecord) {
  server.serve("/realesrgan.zip", {.status = 404});
  sources.realesrgan_sha256 = kDigest;
  auto outcome = h.call("install_vision_engine", json{{"id", "realesrgan"}});
  ASSERT_TRUE(outcome.value) << outcome.value.error();
  EXPECT_EQ(
      *outcome.value,
      R"({"ok":false,"method":"","code":"download_failed","detail":"download failed: HTTP 404 Not Found"})");
}

TEST_F(VisionStatus, InstallEmitsProgressThroughTheShell) {
  sources.model_sha256 = infra::vision::sha256_hex("model");
  server.serve("/model.onnx", {.body = "model"});
  testing::ScratchDir dir;
  const fs::path exe = dir.write("glimmerfold-infer", "#!");
  set(&config::AppConfig::infer_cmd_path, exe.string());
  auto outcome = h.call("install_vision_engine", json{{"id", "infer"}});
  ASSERT_TRUE(outcome.value) << outcome.value.error();
  EXPECT_EQ(*outcome.value, R"({"ok":true,"method":"download","path":")" + exe.string() +
                                R"(","version":"0.1.0"})");
  bool heard = false;
  for (const auto& e : h.shell.emitted())
    heard = heard || (e.event == "engine:download" && e.payload["id"] == "infer");
  EXPECT_TRUE(heard);
}

TEST_F(VisionStatus, PicksStoreTheChosenFileOrKeepTheOldValue) {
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
    fs::remove(data.data() / "settings.json", ec);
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
      EXPECT_EQ(config::load_settings().*field, c.reply);
    }
  }
}

}  // namespace
}  // namespace glimmerfold::commands::vision_engines
