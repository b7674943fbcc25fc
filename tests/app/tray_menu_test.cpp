/*
 * Checks the tray menu that the window can show by itself, first as a value and then through the
 * commands that list the entries and run one. A fake host records what an entry's handler does, so
 * the cases compare lists of calls instead of real effects.
 */
#include "app/tray_menu.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_tray_host.hpp"
#include "support/headless_app.hpp"

namespace glimmerfold::tray {
namespace {

TEST(TrayMenuForTheWindow, ListsTheTraysEntriesWithItsLabels) {
  const auto menu = commands::answer_json(tray_menu("de", false));
  EXPECT_EQ(menu["trayShown"], false);
  std::vector<std::string> ids;
  for (const auto& entry : menu["entries"]) ids.push_back(entry["id"]);
  EXPECT_EQ(ids,
            (std::vector<std::string>{"tray/open-main", "tray/preferences", "tray/check-updates",
                                      "tray/export-logs", "tray/official-website", "tray/feedback",
                                      "tray/version", "tray/restart", "tray/quit"}));
  EXPECT_EQ(menu["entries"][2]["text"], "Nach Updates suchen");
  // The version entry is shown as information only, which is why running it is refused as unknown
  // further down.
  EXPECT_EQ(menu["entries"][6]["enabled"], false);
  EXPECT_TRUE(tray_menu("en", true).tray_shown);
}

TEST(TrayMenuForTheWindow, CommandsAnswerInTheLanguageAskedAndRunTheTraysHandlers) {
  testing::HeadlessApp h;
  testing::FakeTrayHost host;
  // The theme "dark" comes back in the feedback call below, which shows that the handler reads the
  // live settings.
  host.live = tray::TraySettings{"fr", "dark"};
  h.app.mutable_services().tray_actions = &host;

  const auto menu = h.call("get_tray_menu", nlohmann::json{{"language", "fr"}});
  ASSERT_TRUE(menu.value) << menu.value.error();
  const auto answer = nlohmann::json::parse(*menu.value);
  EXPECT_EQ(answer["trayShown"], false);  // no tray host in this process
  EXPECT_EQ(answer["entries"][3]["text"], "Exporter les journaux");

  struct Case {
    std::string id;
    std::string outcome;  // empty: answered null
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"tray/check-updates", "", {"emit tray:check-updates null"}},
      {"tray/export-logs", "", {"emit tray:export-logs null"}},
      {"tray/feedback", "", {"feedback other dark"}},
      {"tray/quit", "", {"quit 0"}},
      {"tray/version", "unknown tray entry: tray/version", {}},
      {"tray/elsewhere", "unknown tray entry: tray/elsewhere", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // The host is shared by the cases, so the calls of the one before must go first.
    host.calls.clear();
    const auto outcome = h.call("run_tray_entry", nlohmann::json{{"id", c.id}});
    if (c.outcome.empty())
      EXPECT_EQ(outcome.value.value_or(""), "null");
    else
      EXPECT_EQ(outcome.value ? "" : outcome.value.error(), c.outcome);
    // For the refused ids the list is empty: no handler may have run.
    EXPECT_EQ(host.calls, c.calls);
  }
}

// No tray_actions are set, so even a known id is refused by the router, with a text that differs
// from the one for an unknown entry.
TEST(TrayMenuForTheWindow, WithoutTheHandlersAnEntryIsRefused) {
  testing::HeadlessApp h;
  const auto outcome = h.call("run_tray_entry", nlohmann::json{{"id", "tray/feedback"}});
  ASSERT_FALSE(outcome.value);
  EXPECT_EQ(outcome.value.error(),
            "command `run_tray_entry` is not available: this process lacks the tray's handlers");
}

}  // namespace
}  // namespace glimmerfold::tray
