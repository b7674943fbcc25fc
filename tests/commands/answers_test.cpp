// The commands' answers are their bodies' records written through their field tables: the bytes
// are those the hand-built answers had.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "app/tray_menu.hpp"
#include "commands/answer.hpp"
#include "commands/app_info.hpp"
#include "infra/config/app_config.hpp"
#include "infra/json/record_writer.hpp"
#include "infra/mcp/server.hpp"
#include "infra/processor/batch.hpp"
#include "infra/stat/stat.hpp"
#include "infra/watcher/service.hpp"

namespace glimmerfold::commands {
namespace {

TEST(Answers, AreWrittenWithTheKeysAndOrderTheyHad) {
  struct Case {
    const char* what;
    // The ordered kind keeps keys as they were inserted, so dump shows the order the fields were
    // written in. The plain json type would sort them and hide a changed order.
    nlohmann::ordered_json answer;
    const char* written;
  };
  infra::stat::Stat stats;
  stats.byte_count = 10;
  stats.image_count = 2;
  stats.time_count = 3;
  // Inserted before avif on purpose for the check: the expected text lists avif first, so formats
  // come out by name and not by insertion. The negative saving has to keep its sign.
  stats.by_format["webp"] = {.count = 2, .saved_bytes = -5};
  stats.by_format["avif"] = {.count = 1, .saved_bytes = 7};
  // Missing values are written in two ways. A path without a data folder gives "appDataDir":null,
  // while the agent server's unset error, reason and warning are left out altogether. An empty
  // string is a value in both: logDir and reason appear as "". Counters that were not set, such as
  // failCount, are still written as 0.
  const Case cases[] = {
      {"paths, no data folder",
       answer_json(PathInfo{.app_data_dir = {}, .log_dir = "/l", .temp_dir = "/t", .os = "linux"}),
       R"({"appDataDir":null,"logDir":"/l","tempDir":"/t","os":"linux"})"},
      {"paths",
       answer_json(PathInfo{.app_data_dir = "/d", .log_dir = "", .temp_dir = "", .os = ""}),
       R"({"appDataDir":"/d","logDir":"","tempDir":"","os":""})"},
      {"statistics, formats by name", answer_json(stats),
       R"({"byteCount":10,"imageCount":2,"timeCount":3,"originalByteCount":0,"failCount":0,)"
       R"("byFormat":{"avif":{"count":1,"savedBytes":7},"webp":{"count":2,"savedBytes":-5}}})"},
      {"watch status",
       answer_json(std::vector<infra::watcher::WatchStatusEntry>{
           {.dir = "/in", .plan_name = "p", .state = "WATCHING", .reason = ""}}),
       R"([{"dir":"/in","planName":"p","state":"WATCHING","reason":""}])"},
      {"a batch", answer_json(infra::processor::ConvertAllResult{.succeeded = 4, .failed = 1}),
       R"({"succeeded":4,"failed":1})"},
      {"agent server, no failure",
       answer_json(infra::mcp::McpStatus{.enabled = true,
                                         .port = 18788,
                                         .running = true,
                                         .token_set = false,
                                         .error = {},
                                         .reason = {},
                                         .warning = {}}),
       R"({"enabled":true,"port":18788,"running":true,"tokenSet":false})"},
      {"agent server, [::1] held",
       answer_json(infra::mcp::McpStatus{.enabled = true,
                                         .port = 18788,
                                         .running = true,
                                         .token_set = true,
                                         .error = {},
                                         .reason = {},
                                         .warning = "MCP_IPV6_HELD"}),
       R"({"enabled":true,"port":18788,"running":true,"tokenSet":true,"warning":"MCP_IPV6_HELD"})"},
      {"agent server, failed",
       answer_json(infra::mcp::McpStatus{.enabled = true,
                                         .port = 1,
                                         .running = false,
                                         .token_set = true,
                                         .error = "MCP_PORT_IN_USE",
                                         .reason = "",
                                         .warning = {}}),
       R"({"enabled":true,"port":1,"running":false,"tokenSet":true,"error":"MCP_PORT_IN_USE",)"
       R"("reason":""})"},
      {"tray menu",
       answer_json(tray::TrayMenu{
           .tray_shown = true, .entries = {{.id = "tray/quit", .text = "Quit", .enabled = true}}}),
       R"({"trayShown":true,"entries":[{"id":"tray/quit","text":"Quit","enabled":true}]})"},
      {"nothing found", answer_json(std::optional<std::string>{}), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Compares the whole text, so a renamed key, a changed order or an extra field fails the case.
    EXPECT_EQ(c.answer.dump(), c.written);
  }
  // The statistics answer is what stats.json's writer gives.
  EXPECT_EQ(answer_json(stats).dump(), infra::stat::write_stat_json(stats).value());
}

// The settings answer was the settings writer's text read back: the same bytes, floats and
// left-out sides included.
TEST(Answers, TheSettingsAreWhatTheSettingsWriterWrote) {
  // Starts from the defaults and then changes the fields where two ways of writing could differ:
  // an absent height, a fraction, an absent filter and text outside ASCII.
  auto config = infra::config::build_default_config();
  config.sizes = {{.width = 640, .height = std::nullopt, .strategy = 1}};
  // The option has to be created before its field can be set. 0.1 has no exact binary form, so a
  // value that went through another precision would dump with different digits.
  config.gif_option.emplace().interframe_maxerror = 0.1;
  config.home_dir_filter = std::nullopt;
  // The two escaped bytes are é in UTF-8.
  config.prefix = "caf\xc3\xa9";
  // Parsed as ordered_json so that the writer's key order survives. Both sides are dumped the same
  // way afterwards, so spacing in the writer's text plays no part in the comparison.
  const auto old_answer = nlohmann::ordered_json::parse(infra::json::write_json(config));
  EXPECT_EQ(answer_json(config).dump(), old_answer.dump());
}

}  // namespace
}  // namespace glimmerfold::commands
