// The page's updater operations through the call router, against a release server on 127.0.0.1:
// the check's answer, the download's channel events and the refusals, as the page receives them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "app/ipc.hpp"
#include "infra/signature/minisign_keys.hpp"
#include "infra/updater/release_server.hpp"
#include "infra/updater/updater.hpp"
#include "platform/fs.hpp"
#include "support/headless_app.hpp"
#include "support/scratch_dir.hpp"

namespace glimmerfold {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Serve;

constexpr std::string_view kOld = "#!/bin/sh\necho old program\n";
// The file comes to 27 + 300,000 + 1 = 300,028 bytes, which the success case expects both as the
// announced length and as the sum of the chunks. The two programs differ in their second line, so
// reading the file on disk tells which one is installed.
const std::string kNew = "#!/bin/sh\necho new program\n" + std::string(300'000, '#') + "\n";

// The page's numbers arrive unsigned, as its JSON text is read; the cases write them so.
class UpdaterCalls : public ::testing::Test {
 protected:
  // The members are already built when this body runs: the updater holds the program's path before
  // the file exists, and the file is in place before a case makes its first call.
  UpdaterCalls() {
    program = dir.write("bin/glimmerfold", kOld);
    ::chmod(program.c_str(), 0755);
    fs::create_directory(dir / "tmp");
    server.file = kNew;
    release = dir.write("release/glimmerfold", kNew);
    app.app.mutable_services().updater = &updater;
  }
  // The body runs before the members are destroyed, so the app tears down with no updater pointer
  // left in its services.
  ~UpdaterCalls() override { app.app.mutable_services().updater = nullptr; }

  // The single platform entry is keyed by platform_key(), so the manifest fits the machine that
  // runs the test. A case must assign the result to server.manifest before it calls the check.
  std::string manifest(std::string_view version, const std::string& signature) const {
    return json{{"version", version},
                {"notes", "Faster PDF compression."},
                {"pub_date", "2026-12-01T10:00:00Z"},
                {"platforms",
                 {{std::string(infra::updater::platform_key()),
                   {{"url", server.url("/glimmerfold")}, {"signature", signature}}}}}}
        .dump();
  }

  // The result's JSON, or "error: " and the refusal.
  std::string call(const std::string& name, const json& args = json::object()) {
    // A call must be answered exactly once, refused or not. A refusal comes back as text that is
    // not JSON, so a case that parses an unexpected refusal stops with a parse exception.
    auto outcome = app.call(name, args);
    EXPECT_EQ(outcome.answers, 1) << name;
    return outcome.value ? *outcome.value : "error: " + outcome.value.error();
  }

  // The events of one channel, in the order the page heard them.
  std::vector<json> channel(std::string_view name) const {
    std::vector<json> events;
    // Dumping and parsing again gives the payload the type the expectations are parsed into, so
    // both sides of a comparison were read from text in the same way.
    for (const auto& e : app.shell.emitted())
      if (e.event == name) events.push_back(json::parse(e.payload.dump()));
    return events;
  }

  testing::ScratchDir dir;
  testing::MinisignKey key;
  testing::ReleaseServer server;
  fs::path program;
  fs::path release;
  // These initialisers read server, key and dir, so those three must stay declared above. Version
  // 2.0.3 is what the manifests are measured against: 2.1.0 is offered, 2.0.3 itself is not.
  infra::updater::Updater updater{{.endpoint = server.url("/glimmerfold-latest.json"),
                                   .pubkey = key.public_base64(),
                                   .current_version = "2.0.3",
                                   .program = dir / "bin/glimmerfold",
                                   .temp_root = dir / "tmp",
                                   .allow_loopback_http = true,
                                   .check_timeout = std::chrono::milliseconds(5000),
                                   .stall_timeout = std::chrono::milliseconds(1000)}};
  // Last: its workers end before the updater and the server go.
  testing::HeadlessApp app;
};

TEST_F(UpdaterCalls, CheckOffersTheUpdateAndTheDownloadReportsOnItsChannel) {
  server.manifest = manifest("2.1.0", key.sign(release, false, "glimmerfold 2.1.0"));
  const json offer = json::parse(call("plugin:updater|check"));
  EXPECT_EQ(offer["version"], "2.1.0");
  EXPECT_EQ(offer["currentVersion"], "2.0.3");
  EXPECT_EQ(offer["body"], "Faster PDF compression.");
  EXPECT_EQ(offer["date"], "2026-12-01T10:00:00Z");
  ASSERT_TRUE(offer["rid"].is_number_unsigned());

  EXPECT_EQ(call("plugin:updater|download_and_install", {{"rid", offer["rid"]}, {"onEvent", 7u}}),
            "null");
  const auto events = channel("updater:download:7");
  // Started, at least one Progress, and Finished; the assertion also guards front() and back()
  // below.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), json::parse(R"({"event":"Started","data":{"contentLength":)" +
                                        std::to_string(kNew.size()) + "}}"));
  EXPECT_EQ(events.back(), json::parse(R"({"event":"Finished"})"));
  std::uint64_t received = 0;
  // How the body is cut into chunks is left open, so only the sum counts. The bound i + 1 < size
  // leaves out the last event without subtracting from an unsigned size.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["event"], "Progress");
    received += events[i]["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(received, kNew.size());
  EXPECT_EQ(*platform::read_file(program), kNew);
}

TEST_F(UpdaterCalls, NoNewerVersionAnswersNull) {
  server.manifest = manifest("2.0.3", key.sign(release));
  EXPECT_EQ(call("plugin:updater|check"), "null");
  // The zero count shows that the check went no further than the manifest.
  EXPECT_EQ(server.downloads, 0);
}

TEST_F(UpdaterCalls, RefusalsReachThePageAsTheirTexts) {
  // Signed over other bytes: the check offers it, the download's verification refuses it.
  const auto other = dir.write("release/other", "#!/bin/sh\necho evil\n");
  server.manifest = manifest("2.1.0", key.sign(other, false, "glimmerfold 2.1.0"));
  const json offer = json::parse(call("plugin:updater|check"));
  const std::string refused =
      call("plugin:updater|download_and_install", {{"rid", offer["rid"]}, {"onEvent", 3u}});
  EXPECT_TRUE(
      refused.starts_with("error: the update 2.1.0 is refused: its signature does not verify"))
      << refused;
  // The download ran to its end before the check; nothing was installed.
  const auto heard = channel("updater:download:3");
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back(), json::parse(R"({"event":"Finished"})"));
  EXPECT_EQ(*platform::read_file(program), kOld);
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));

  struct Case {
    json args;
    std::string answer;
  };
  // None of these gets as far as a download. Channel id 0 is refused with the same text as a
  // missing one, and an id sent as a string is not converted.
  const Case cases[] = {
      {{{"rid", 99u}, {"onEvent", 1u}},
       "error: no update is known under id 99; check for updates first"},
      {{{"rid", "1"}, {"onEvent", 1u}}, "error: invalid args `rid`: expected an update id"},
      {{{"rid", 1u}}, "error: invalid args `onEvent`: expected a channel id"},
      {{{"rid", 1u}, {"onEvent", 0u}}, "error: invalid args `onEvent`: expected a channel id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(call("plugin:updater|download_and_install", c.args), c.answer);
  }

  // The manifest is still served in this mode, so the check succeeds and gives a fresh offer; the
  // 404 meets the download alone.
  server.serve = Serve::not_found;
  server.manifest = manifest("2.1.0", key.sign(release, false, "glimmerfold 2.1.0"));
  const json again = json::parse(call("plugin:updater|check"));
  EXPECT_EQ(call("plugin:updater|download_and_install", {{"rid", again["rid"]}, {"onEvent", 4u}}),
            "error: the update could not be downloaded: 404 Not Found");
  // The download fails before Started, so the page hears nothing on the channel and learns of the
  // failure from the answer.
  EXPECT_TRUE(channel("updater:download:4").empty());
  EXPECT_EQ(*platform::read_file(program), kOld);
}

TEST_F(UpdaterCalls, ABuildWithoutAnUpdaterSaysSo) {
  infra::updater::Updater none({});
  // Here the updater exists and refuses by itself; with the null pointer below, the router refuses
  // before an updater is reached. The pointer must be replaced before `none` goes out of scope at
  // the end of the case.
  app.app.mutable_services().updater = &none;
  EXPECT_EQ(call("plugin:updater|check"), "error: UPDATER_NOT_CONFIGURED");
  app.app.mutable_services().updater = nullptr;
  EXPECT_EQ(call("plugin:updater|check"),
            "error: command `plugin:updater|check` is not available: this process lacks an "
            "updater");
}

}  // namespace
}  // namespace glimmerfold
