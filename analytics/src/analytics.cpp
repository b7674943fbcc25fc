#include "analytics.hpp"

#include "app.hpp"
#include "build_settings.hpp"

namespace glimmerfold::analytics {

Veskanalytics::Veskanalytics(std::string app_key, Options options)
    : app_key_(std::move(app_key)),
      options_(std::move(options)),
      client_(std::make_unique<OfflineClient>()) {}

std::unique_ptr<Veskanalytics> VeskanalyticsBuilder::build() const {
  return std::make_unique<Veskanalytics>(app_key_, options_);
}

std::expected<void, std::string> OfflineClient::track(std::string_view, const nlohmann::json&) {
  return std::unexpected(std::string(kNotAvailable));
}

void OfflineClient::flush(std::chrono::milliseconds) {}

std::string_view configured_app_key() {
  return build_settings::kAnalyticsKey;
}

std::string_view configured_service_url() {
  return build_settings::kAnalyticsUrl;
}

namespace {

std::expected<void, std::string> track(App& app, std::string_view event) {
  Client* client = app.services().analytics;
  if (client == nullptr) return std::unexpected(std::string(kNoClient));
  return client->track(event, nlohmann::json::object());
}

}  // namespace

std::expected<void, std::string> track_app_started(App& app) {
  return track(app, "app_started");
}

std::expected<void, std::string> track_app_exited(App& app) {
  return track(app, "app_exited");
}

void flush_on_exit(App& app) {
  if (Client* client = app.services().analytics) client->flush(kExitFlushTimeout);
}

std::expected<void, std::string> open_feedback_window_from_tray(App&, std::optional<FeedbackLocale>,
                                                                bool) {
  return std::unexpected(std::string(kNoFeedbackWindow));
}

}  // namespace glimmerfold::analytics
