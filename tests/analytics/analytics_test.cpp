#include "analytics.hpp"

#include <gtest/gtest.h>

#include "support/headless_app.hpp"

namespace glimmerfold::analytics {
namespace {

TEST(Veskanalytics, KeepsItsSettingsAndAClientThatSendsNothing) {
  auto plugin = VeskanalyticsBuilder("A-pr-0123456789")
                    .with_options({.base_url = "https://a.example",
                                   .flush_interval = std::nullopt,
                                   .exit_flush_timeout = std::nullopt})
                    .build();
  EXPECT_EQ(plugin->app_key(), "A-pr-0123456789");
  EXPECT_EQ(plugin->options().base_url, "https://a.example");
  EXPECT_FALSE(plugin->options().exit_flush_timeout);
  EXPECT_EQ(plugin->client().track("app_started", nlohmann::json::object()).error(), kNotAvailable);
  // The build sets no key or address unless a release build asks for them.
  EXPECT_EQ(configured_app_key(), "");
  EXPECT_EQ(configured_service_url(), "");
}

TEST(Veskanalytics, ShellCallsAnswerWhatIsMissing) {
  testing::HeadlessApp h;
  EXPECT_EQ(track_app_started(h.app).error(), kNoClient);
  flush_on_exit(h.app);  // nothing to flush, nothing to fail
  OfflineClient client;
  h.app.mutable_services().analytics = &client;
  EXPECT_EQ(track_app_started(h.app).error(), kNotAvailable);
  EXPECT_EQ(track_app_exited(h.app).error(), kNotAvailable);
  flush_on_exit(h.app);
  for (auto locale : {std::optional(FeedbackLocale::chinese), std::optional<FeedbackLocale>()})
    EXPECT_EQ(open_feedback_window_from_tray(h.app, locale, true).error(), kNoFeedbackWindow);
}

}  // namespace
}  // namespace glimmerfold::analytics
