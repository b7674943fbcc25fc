/*
 * Runs the MCP status, reconciliation and token rotation functions on an application state and
 * checks what they leave behind: the result, the server slot, the handle's stop flag,
 * settings.json and the log. Each test builds a Server, which fills the state and may put a bare
 * handle in the slot, and then calls through mcp_state or by command name. Nothing listens behind
 * such a handle, so a kept, stopped or replaced server is told by pointer identity and the stop
 * flag. A server that a call really starts is stopped by the destructor of Server, so that its
 * port is free for the next case.
 */
#include "infra/mcp/server.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "commands/service_state.hpp"
#include "support/data_folder.hpp"
#include "support/headless_app.hpp"
#include "support/log_capture.hpp"
#include "support/mcp_server.hpp"
#include "support/poisoned.hpp"

namespace glimmerfold::infra::mcp {
namespace {

namespace fs = std::filesystem;
using config::AppConfig;
using testing::DataFolder;
using ::testing::HasSubstr;
using testing::HeadlessApp;
using testing::LogCapture;
using ::testing::Not;
using testing::read_bytes;
using ::testing::StartsWith;

// The application with its settings' agent-server record and, when `running_port` is given,
// a server handle in the slot.
struct Server {
  explicit Server(config::McpConfig mcp, std::optional<std::uint16_t> running_port = {}) {
    AppConfig settings;
    settings.mcp = std::move(mcp);
    state = std::make_shared<AppState>(std::move(settings));
    // Slot and `handle` share one object, so a test can still compare the pointer and read the
    // stop flag after the slot was emptied or refilled.
    if (running_port) {
      handle = std::make_shared<McpServerHandle>();
      handle->port = *running_port;
      (void)state->mcp_server.with([&](auto& slot) { slot = handle; });
    }
    h.app.manage(state);
  }
  // A server that a reconciliation started ends with the test.
  ~Server() {
    // The slot is emptied under the lock, but the wait for the server runs after the lock is
    // released. The check below is on the lock access, not on the pointer: an empty slot passes it
    // with a null handle.
    auto started = state->mcp_server.with([](auto& slot) { return std::exchange(slot, nullptr); });
    if (started) testing::McpApp::stop_and_wait(*started);
  }
  // Dereferences the lock result unchecked, so it must not be used once a lock is poisoned; the
  // poison test reads `handle` instead.
  std::shared_ptr<McpServerHandle> stored() {
    return *state->mcp_server.with([](auto& slot) { return slot; });
  }
  McpState mcp() { return mcp_state(*state); }
  // A copy of the record the application holds now, which can differ from settings.json when a
  // save fails.
  config::McpConfig live() {
    return *state->app_config.with([](AppConfig& c) { return c.mcp; });
  }

  // Members are destroyed in reverse order, so the data folder is there before the state is made
  // and outlives it.
  DataFolder folder;
  LogCapture capture;
  HeadlessApp h;
  std::shared_ptr<AppState> state;
  std::shared_ptr<McpServerHandle> handle;
};

config::McpConfig mcp(bool enabled, std::uint16_t port, std::string token) {
  config::McpConfig c;
  c.enabled = enabled;
  c.port = port;
  c.token = std::move(token);
  return c;
}

TEST(McpStatus, ReportsTheSettingsAndWhetherAServerIsStored) {
  struct Case {
    config::McpConfig settings;
    bool running;
    std::string status;
  };
  const std::vector<Case> cases = {
      {config::McpConfig{}, false,
       R"({"enabled":false,"port":18788,"running":false,"tokenSet":false})"},
      // White space is a token here, though no server starts with it.
      {mcp(true, 9000, " \t"), true,
       R"({"enabled":true,"port":9000,"running":true,"tokenSet":true})"},
      {mcp(false, 1, "t"), false, R"({"enabled":false,"port":1,"running":false,"tokenSet":true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // The handle's port, 4, is none of the ports in the table, so the reported port is seen to
    // come from the settings.
    Server s(c.settings, c.running ? std::optional<std::uint16_t>(4) : std::nullopt);
    auto outcome = s.h.call("mcp_status");
    ASSERT_TRUE(outcome.value) << outcome.value.error();
    // The whole text is compared, which also fixes the order of the keys and that no error key
    // appears.
    EXPECT_EQ(*outcome.value, c.status);
  }
}

TEST(ReconcileMcpServer, KeepsStopsStartsOrRefusesAsTheSettingsSay) {
  constexpr std::uint16_t kPort = 18788;  // the stored handle's; nothing listens there
  // One free port serves the cases in turn, because each Server stops what was started before the
  // next one is built.
  const std::uint16_t free = testing::free_port();
  enum class Slot { kKept, kEmpty, kStarted };
  struct Case {
    std::string name;
    config::McpConfig settings;
    bool running;
    Slot slot;
    std::optional<std::string_view> error;
  };
  // A server that no longer fits is stopped even when its replacement is then refused. With 18788
  // stored and a blank token, the handle is told to stop, the slot ends empty and kTokenEmpty
  // comes back. An empty slot is thus no error by itself: a disabled server ends the same way with
  // success.
  const std::vector<Case> cases = {
      {"running as asked", mcp(true, kPort, "t"), true, Slot::kKept, std::nullopt},
      {"running, token blanked", mcp(true, kPort, " \n"), true, Slot::kEmpty, kTokenEmpty},
      {"running, port changed", mcp(true, free, "t"), true, Slot::kStarted, std::nullopt},
      {"running, port changed, no token", mcp(true, free, ""), true, Slot::kEmpty, kTokenEmpty},
      {"running, disabled", mcp(false, kPort, "t"), true, Slot::kEmpty, std::nullopt},
      {"stopped, disabled", mcp(false, kPort, ""), false, Slot::kEmpty, std::nullopt},
      {"stopped, enabled", mcp(true, free, "t"), false, Slot::kStarted, std::nullopt},
      {"stopped, enabled, no token", mcp(true, free, "\t"), false, Slot::kEmpty, kTokenEmpty},
      // Unicode white space is blank too: no-break, ideographic and line-separator spaces.
      {"stopped, enabled, Unicode blanks", mcp(true, free, "\u00a0\u3000 \u2028"), false,
       Slot::kEmpty, kTokenEmpty},
      {"running, token of no-break spaces", mcp(true, kPort, "\u00a0\u00a0"), true, Slot::kEmpty,
       kTokenEmpty},
      // A token with something visible between blanks is a token.
      {"stopped, enabled, visible inside", mcp(true, free, "\u00a0t\u3000"), false, Slot::kStarted,
       std::nullopt},
      {"stopped, enabled on port 0", mcp(true, 0, "t"), false, Slot::kEmpty, kPortZero},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Server s(c.settings, c.running ? std::optional(kPort) : std::nullopt);
    auto result = reconcile_mcp_server(s.mcp());
    if (c.error) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), *c.error);
    } else {
      EXPECT_TRUE(result) << result.error();
    }
    switch (c.slot) {
      case Slot::kKept:
        // The same pointer, not just the same port: a restart on that port would store a new
        // handle.
        EXPECT_EQ(s.stored(), s.handle);
        break;
      case Slot::kEmpty:
        EXPECT_EQ(s.stored(), nullptr);
        break;
      case Slot::kStarted:
        ASSERT_NE(s.stored(), nullptr);
        EXPECT_NE(s.stored(), s.handle);
        EXPECT_EQ(s.stored()->port, c.settings.port);
        break;
    }
    // A start that failed is the status's "error", by a code the interface translates.
    auto status = mcp_status(s.mcp());
    ASSERT_TRUE(status);
    if (c.error) {
      // The table holds only two errors, so whatever is not kTokenEmpty is kPortZero.
      EXPECT_EQ(status->error,
                std::string(*c.error == kTokenEmpty ? kMcpTokenMissing : kMcpPortZero));
      // After a refused start the reason is present but empty; after a success it is absent.
      EXPECT_EQ(status->reason, "");
    } else {
      EXPECT_FALSE(status->error);
      EXPECT_FALSE(status->reason);
    }
    // True for a replaced server too. "running, port changed" ends as kStarted, which is not
    // kKept, so the old handle must have been told to stop.
    const bool stopped = c.running && c.slot != Slot::kKept;
    if (s.handle) {
      EXPECT_EQ(s.handle->cancel.stop_requested(), stopped);
    }
    std::vector<std::string> lines = s.capture.messages(kLogTarget, spdlog::level::info);
    if (c.slot == Slot::kStarted) {
      EXPECT_THAT(lines, ::testing::Contains(fmt::format("mcp server listening on 127.0.0.1:{}/mcp",
                                                         c.settings.port)));
    }
    // With only the stopping lines left, the comparison also proves that a server is stopped once
    // and not twice. The port named is that of the old handle.
    std::erase_if(lines, [](const std::string& l) { return !l.starts_with("mcp: stopping"); });
    EXPECT_EQ(lines, stopped ? std::vector<std::string>{"mcp: stopping server (port 18788)"}
                             : std::vector<std::string>{});
  }
}

TEST(McpRotateToken, SavesANewUuidAndKeepsTheServer) {
  Server s(mcp(true, 18788, "old"), 18788);
  auto token = mcp_rotate_token(s.mcp());
  ASSERT_TRUE(token) << token.error();
  // The whole token must match: 32 lower-case hex digits and four dashes, with the version digit 4
  // and a variant digit of 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(
      *token, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_EQ(s.live().token, *token);
  EXPECT_THAT(read_bytes(s.folder.data() / "settings.json"),
              HasSubstr("\"token\": \"" + *token + "\""));
  EXPECT_EQ(s.stored(), s.handle);  // a new non-blank token keeps the running server
  for (const auto& line : s.capture.lines()) EXPECT_THAT(line.message, Not(HasSubstr(*token)));

  // By command name the token arrives as JSON text, hence the quotes in the comparisons below.
  auto again = s.h.call("mcp_rotate_token");
  ASSERT_TRUE(again.value) << again.value.error();
  EXPECT_NE(*again.value, "\"" + *token + "\"");
  EXPECT_EQ(*again.value, "\"" + s.live().token + "\"");
}

TEST(McpRotateToken, StartsAnEnabledServerThatHadNoToken) {
  Server s(mcp(true, testing::free_port(), ""));
  auto token = mcp_rotate_token(s.mcp());
  ASSERT_TRUE(token) << token.error();
  EXPECT_THAT(read_bytes(s.folder.data() / "settings.json"), HasSubstr(*token));
  EXPECT_EQ(s.live().token, *token);
  // A blank token is refused, so a server here shows that the reconciliation ran with the new
  // token already in place.
  ASSERT_NE(s.stored(), nullptr);
  EXPECT_EQ(s.stored()->port, s.live().port);
}

TEST(McpRotateToken, OnADisabledServerOnlySavesTheToken) {
  Server s(mcp(false, testing::free_port(), ""));
  auto token = mcp_rotate_token(s.mcp());
  ASSERT_TRUE(token) << token.error();
  EXPECT_THAT(read_bytes(s.folder.data() / "settings.json"), HasSubstr(*token));
  EXPECT_EQ(s.stored(), nullptr);
}

TEST(McpRotateToken, AFailedSaveKeepsTheNewTokenLiveAndReconcilesNothing) {
  // Disabled with a server stored: a reconciliation would stop it.
  Server s(mcp(false, 18788, "old"), 18788);
  // A directory that is not empty stands where the file should go, so the save fails.
  fs::create_directories(s.folder.data() / "settings.json" / "x");
  auto token = mcp_rotate_token(s.mcp());
  ASSERT_FALSE(token);
  EXPECT_THAT(token.error(), StartsWith("IO error: "));
  // The caller gets only an error, yet the live record has moved on: 36 characters is the length
  // of a UUID in text form.
  EXPECT_NE(s.live().token, "old");
  EXPECT_EQ(s.live().token.size(), 36U);
  EXPECT_EQ(s.stored(), s.handle);
}

TEST(McpServer, APoisonedLockIsRefused) {
  for (const bool settings_lock : {true, false}) {
    SCOPED_TRACE(settings_lock ? "settings lock" : "server lock");
    Server s(mcp(false, 18788, "old"), 18788);
    // Poisoned only now, since Server fills the slot through the same lock. Either lock alone must
    // make all three functions refuse.
    if (settings_lock)
      testing::poison(s.state->app_config);
    else
      testing::poison(s.state->mcp_server);
    auto status = mcp_status(s.mcp());
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), kPoisonedLock);
    auto reconciled = reconcile_mcp_server(s.mcp());
    ASSERT_FALSE(reconciled);
    EXPECT_EQ(reconciled.error(), kPoisonedLock);
    auto token = mcp_rotate_token(s.mcp());
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error(), kPoisonedLock);
    // The settings are disabled with a server stored, so a reconciliation that got past the lock
    // would have set this flag.
    EXPECT_FALSE(s.handle->cancel.stop_requested());
  }
}

}  // namespace
}  // namespace glimmerfold::infra::mcp
