#pragma once
// Analytics and feedback as the shell uses them: the plug-in that holds the analytics client,
// the start and exit events and the feedback window from the tray. This version has no service
// to send to: its client keeps and sends nothing and says so, and the feedback window is
// refused with a text that names what is missing.

#include <chrono>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace glimmerfold {
class App;
}

namespace glimmerfold::analytics {

inline constexpr std::string_view kPluginId = "veskanalytics";
inline constexpr std::string_view kFeedbackScheme = "veskanalytics-feedback";
inline constexpr std::chrono::seconds kExitFlushTimeout{3};
inline constexpr std::string_view kNotAvailable =
    "analytics is not available in this version: no event is kept or sent";
inline constexpr std::string_view kNoClient = "no analytics client is registered";
inline constexpr std::string_view kNoFeedbackWindow =
    "failed to build feedback window: this version has no feedback service";

// The client that the plug-in registers. Any thread.
class Client {
 public:
  virtual ~Client() = default;
  virtual std::expected<void, std::string> track(std::string_view event,
                                                 const nlohmann::json& properties) = 0;
  // Sends what is queued, waiting at most `limit`.
  virtual void flush(std::chrono::milliseconds limit) = 0;
};

// Every option unset means the component's default.
struct Options {
  std::optional<std::string> base_url;
  std::optional<std::chrono::milliseconds> flush_interval;
  std::optional<std::chrono::milliseconds> exit_flush_timeout;
};

// The plug-in: its settings and its client.
class Veskanalytics {
 public:
  Veskanalytics(std::string app_key, Options options);
  const std::string& app_key() const { return app_key_; }
  const Options& options() const { return options_; }
  Client& client() { return *client_; }

 private:
  std::string app_key_;
  Options options_;
  std::unique_ptr<Client> client_;
};

class VeskanalyticsBuilder {
 public:
  explicit VeskanalyticsBuilder(std::string app_key) : app_key_(std::move(app_key)) {}
  // The given options replace the builder's.
  VeskanalyticsBuilder& with_options(Options options) {
    options_ = std::move(options);
    return *this;
  }
  std::unique_ptr<Veskanalytics> build() const;

 private:
  std::string app_key_;
  Options options_;
};

// The client of this version: keeps nothing, sends nothing; every event answers kNotAvailable.
class OfflineClient final : public Client {
 public:
  std::expected<void, std::string> track(std::string_view event,
                                         const nlohmann::json& properties) override;
  void flush(std::chrono::milliseconds limit) override;
};

// The build's application key and service address (build settings, empty unless a release
// build sets them).
std::string_view configured_app_key();
std::string_view configured_service_url();

// "app_started" and "app_exited" with no properties through the application's client;
// kNoClient when none is registered.
std::expected<void, std::string> track_app_started(App& app);
std::expected<void, std::string> track_app_exited(App& app);
// Sends the queued events, waiting at most kExitFlushTimeout.
void flush_on_exit(App& app);

enum class FeedbackLocale { chinese, other };
// Main loop. The feedback window labelled "feedback-window"; this version answers
// kNoFeedbackWindow.
std::expected<void, std::string> open_feedback_window_from_tray(
    App& app, std::optional<FeedbackLocale> locale, bool dark);

}  // namespace glimmerfold::analytics
