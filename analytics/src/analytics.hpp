#pragma once
// Analytics and feedback as the shell uses them: the plug-in that holds the one analytics client
// and its delivery, its three commands, the start and exit events, and the feedback window.

#include <chrono>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "analytics_host.hpp"
#include "client.hpp"
#include "config.hpp"
#include "feedback.hpp"

namespace glimmerfold::platform {
struct CommandCall;
}

namespace glimmerfold::analytics {

inline constexpr std::string_view kFeedbackScheme = "veskanalytics-feedback";
inline constexpr std::chrono::seconds kExitFlushTimeout{3};
inline constexpr std::string_view kNoClient = "no analytics client is registered";
inline constexpr std::string_view kFeedbackDisabled = "Veskanalytics client is disabled";

// The program's client: the shell's view of the one VeskanalyticsClient.
class SharedClient final : public Client {
 public:
  explicit SharedClient(std::shared_ptr<VeskanalyticsClient> client) : client_(std::move(client)) {}
  std::expected<void, std::string> track(std::string_view event,
                                         const nlohmann::json& properties) override;
  void flush(std::chrono::milliseconds limit) override;
  std::expected<FeedbackResponse, std::string> submit_feedback(FeedbackPayload payload) override;
  VeskanalyticsClient& client() { return *client_; }

 private:
  std::shared_ptr<VeskanalyticsClient> client_;
};

// What the shell's web engine is; sent with every event.
struct EngineInfo {
  std::string name;
  std::string version;
};

// The built plug-in: its client, set up once, and its own exit flush.
class Veskanalytics {
 public:
  Veskanalytics(std::string app_key, VeskanalyticsOptions options);
  // Builds the configuration and the client and starts the periodic delivery. Once.
  void setup(std::string app_version, EngineInfo engine, HttpSend send = platform::http_send);
  SharedClient& client() { return *client_; }
  const VeskanalyticsOptions& options() const { return options_; }
  // The shell's exit event: one flush within the exit limit.
  void handle_exit();

 private:
  std::string app_key_;
  VeskanalyticsOptions options_;
  std::unique_ptr<SharedClient> client_;
};

class VeskanalyticsBuilder {
 public:
  explicit VeskanalyticsBuilder(std::string app_key) : app_key_(std::move(app_key)) {}
  // The given options replace the builder's.
  VeskanalyticsBuilder with_options(VeskanalyticsOptions options) && {
    options_ = std::move(options);
    return std::move(*this);
  }
  std::unique_ptr<Veskanalytics> build() &&;

 private:
  std::string app_key_;
  VeskanalyticsOptions options_;
};

// The build's application key and service address (build settings, empty unless a release
// build sets them); GLIMMERFOLD_ANALYTICS_KEY and GLIMMERFOLD_ANALYTICS_URL override them.
std::string configured_app_key();
std::string configured_service_url();

// "app_started" and "app_exited" with no properties through the application's client;
// kNoClient when none is registered.
std::expected<void, std::string> track_app_started(Host& host);
std::expected<void, std::string> track_app_exited(Host& host);
// Sends the queued events, waiting at most kExitFlushTimeout.
void flush_on_exit(Host& host);

// Main loop. Focuses the feedback window, or builds it with its language and theme.
std::expected<void, std::string> build_feedback_window(Host& host,
                                                       const FeedbackWindowOptions& options);
enum class FeedbackLocale { chinese, other };
std::expected<void, std::string> open_feedback_window_from_tray(
    Host& host, std::optional<FeedbackLocale> locale, bool dark);

// Any thread: the page of the feedback scheme for a request's query.
std::string serve_feedback_page(std::string_view query);

// Main loop: the plug-in's calls that the call routing admitted, answered now or from a worker.
// `command` is the call's name within the plug-in, for the answers that name it.
void answer_track_event(Host& host, const platform::CommandCall& call, std::string_view command);
void answer_submit_feedback(Host& host, const platform::CommandCall& call,
                            std::string_view command);

}  // namespace glimmerfold::analytics
