/*
 * Binds the application to one analytics client and answers the calls that use it.
 * VeskanalyticsBuilder passes key and options to Veskanalytics, whose setup must run before
 * client() is used, because the client and its periodic delivery are created there. SharedClient
 * passes events on to a queue, so tracking is answered at once, while feedback waits for the
 * service and therefore runs on a pool worker. The feedback window carries its language and theme
 * in the query of its URL, and serve_feedback_page renders the page from that query.
 */
#include "analytics.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <future>

#include "assets/asset_table.hpp"
#include "build_settings.hpp"
#include "log.hpp"
#include "platform/command_call.hpp"
#include "platform/shell.hpp"
#include "platform/worker_pool.hpp"

namespace glimmerfold::analytics {
namespace {

using nlohmann::json;

std::string from_env_or(const char* name, std::string_view fallback) {
  const char* value = std::getenv(name);
  // An empty variable counts as unset, so setting one to nothing gives the build's value, not a
  // blank one.
  return value && *value ? std::string(value) : std::string(fallback);
}

const json& call_args(const platform::CommandCall& call) {
  // Static because the function returns a reference: a call without JSON arguments gets this
  // lasting empty object, and the key lookups then report their key as missing.
  static const json kNoArgs = json::object();
  return std::holds_alternative<json>(call.args) ? std::get<json>(call.args) : kNoArgs;
}

std::string argument_error(std::string_view key, std::string_view command,
                           std::string_view detail) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

// Runs `work` on a worker of the application and answers the call with what it gives.
void on_worker(Host& host, const platform::CommandCall& call,
               std::function<std::expected<nlohmann::ordered_json, std::string>()> work) {
  // The job may run after this function has returned, so it holds its own copy of the reply handle
  // instead of a reference to `call`.
  auto reply = call.reply;
  const bool queued = host.pool().submit([reply, work = std::move(work)] {
    auto answer = work();
    if (answer)
      reply->resolve(*answer);
    else
      reply->reject(std::move(answer.error()));
  });
  if (!queued)
    reply->reject(fmt::format("command {} refused: the application is stopping", call.name));
}

}  // namespace

std::expected<void, std::string> SharedClient::track(std::string_view event,
                                                     const json& properties) {
  return client_->track_event(
      event, properties.is_null() ? std::nullopt : std::optional<json>(properties));
}

void SharedClient::flush(std::chrono::milliseconds limit) {
  client_->flush_blocking(limit);
}

std::expected<FeedbackResponse, std::string> SharedClient::submit_feedback(
    FeedbackPayload payload) {
  return client_->submit_feedback(std::move(payload));
}

std::expected<FeedbackResponse, std::string> Client::submit_feedback(FeedbackPayload) {
  return std::unexpected(std::string(kFeedbackDisabled));
}

Veskanalytics::Veskanalytics(std::string app_key, VeskanalyticsOptions options)
    : app_key_(std::move(app_key)), options_(std::move(options)) {}

void Veskanalytics::setup(std::string app_version, EngineInfo engine, HttpSend send) {
  // A repeated setup keeps the first client, together with its version, engine and delivery
  // thread.
  if (client_) return;
  const auto config = VeskanalyticsConfig::make(app_key_, options_);
  auto client = std::make_shared<VeskanalyticsClient>(
      config, std::move(app_version),
      SystemProps::collect(std::move(engine.name), std::move(engine.version)), std::move(send));
  // Also started for a disabled configuration; track_event queues nothing then, so each flush
  // returns at once.
  client->spawn_periodic_flush(config.flush_interval);
  client_ = std::make_unique<SharedClient>(std::move(client));
}

void Veskanalytics::handle_exit() {
  // Before setup there is nothing to flush. An unset option means 3 seconds; a set one, even zero,
  // is taken as it is.
  if (client_)
    client_->client().flush_blocking(options_.exit_flush_timeout.value_or(kExitFlushTimeout));
}

std::unique_ptr<Veskanalytics> VeskanalyticsBuilder::build() && {
  return std::make_unique<Veskanalytics>(std::move(app_key_), std::move(options_));
}

std::string configured_app_key() {
  return from_env_or("GLIMMERFOLD_ANALYTICS_KEY", build_settings::kAnalyticsKey);
}

std::string configured_service_url() {
  return from_env_or("GLIMMERFOLD_ANALYTICS_URL", build_settings::kAnalyticsUrl);
}

namespace {

std::expected<void, std::string> track(Host& host, std::string_view event) {
  Client* client = host.analytics_client();
  // An absent client is an error here, whereas answer_track_event treats it as success.
  if (client == nullptr) return std::unexpected(std::string(kNoClient));
  return client->track(event, json(nullptr));
}

}  // namespace

std::expected<void, std::string> track_app_started(Host& host) {
  return track(host, "app_started");
}

std::expected<void, std::string> track_app_exited(Host& host) {
  return track(host, "app_exited");
}

void flush_on_exit(Host& host) {
  if (Client* client = host.analytics_client()) client->flush(kExitFlushTimeout);
}

std::expected<void, std::string> build_feedback_window(Host& host,
                                                       const FeedbackWindowOptions& options) {
  auto& windows = host.shell();
  // An open window only gets the focus: `options` is not looked at, so the window keeps the
  // language and theme it was built with.
  if (windows.has_window(kFeedbackWindowLabel)) return windows.focus(kFeedbackWindowLabel);
  platform::WindowSpec spec;
  spec.label = std::string(kFeedbackWindowLabel);
  spec.title = feedback_window_title(options);
  spec.url = fmt::format("{}://localhost/?{}", kFeedbackScheme, feedback_window_query(options));
  spec.width = 520;
  spec.height = 640;
  auto built = windows.create_window(spec);
  if (!built)
    return std::unexpected(fmt::format("failed to build feedback window: {}", built.error()));
  return {};
}

std::expected<void, std::string> open_feedback_window_from_tray(
    Host& host, std::optional<FeedbackLocale> locale, bool dark) {
  FeedbackWindowOptions options;
  // An empty locale compares unequal to chinese and so gives English, as `other` does.
  options.locale =
      locale == FeedbackLocale::chinese ? FeedbackWindowLocale::zh : FeedbackWindowLocale::en;
  options.theme = dark ? FeedbackWindowTheme::dark : FeedbackWindowTheme::light;
  return build_feedback_window(host, options);
}

std::string serve_feedback_page(std::string_view query) {
  auto page_template = assets::embedded_assets().get("/feedback.html");
  // The template is bytes with a length, not a terminated string, so the view is built from
  // pointer and size. `page_template` stays a named local to outlive that view.
  std::expected<std::string, std::string> page =
      page_template ? render_feedback_page(
                          std::string_view(reinterpret_cast<const char*>(page_template->data()),
                                           page_template->size()),
                          parse_feedback_window_options(query))
                    : std::unexpected(std::string("the feedback page is missing from this build"));
  if (page) return std::move(*page);
  // A failure still yields HTML, since the caller receives a plain string and has no error to look
  // at.
  return fmt::format("<html><body>Error: {}</body></html>", page.error());
}

namespace {

// Answers the call now with `done`.
void answer_now(const platform::CommandCall& call, std::expected<void, std::string> done) {
  if (done)
    call.reply->resolve(nullptr);
  else
    call.reply->reject(std::move(done.error()));
}

}  // namespace

void answer_track_event(Host& host, const platform::CommandCall& call, std::string_view command) {
  const json& args = call_args(call);
  const auto name = args.is_object() ? args.find("name") : args.end();
  if (!args.is_object() || name == args.end())
    return answer_now(
        call, std::unexpected(argument_error("name", command, "missing required key name")));
  if (!name->is_string())
    return answer_now(call, std::unexpected(argument_error("name", command, "expected a string")));
  std::optional<json> props;
  // Missing and null props both mean none. Other types pass through here; an enabled
  // VeskanalyticsClient refuses those that are not objects.
  if (auto it = args.find("props"); it != args.end() && !it->is_null()) props = *it;
  // Without a client analytics is off in this process: tracking is a quiet no-op.
  Client* client = host.analytics_client();
  // Reached only after the arguments were checked, so a malformed call is rejected even with
  // analytics off.
  if (!client) return answer_now(call, {});
  answer_now(call, client->track(name->get_ref<const std::string&>(), props.value_or(nullptr)));
}

void answer_submit_feedback(Host& host, const platform::CommandCall& call,
                            std::string_view command) {
  const json& args = call_args(call);
  const auto it = args.is_object() ? args.find("payload") : args.end();
  if (it == args.end())
    return answer_now(
        call, std::unexpected(argument_error("payload", command, "missing required key payload")));
  // Read on the calling thread, so a malformed form is answered at once and takes no worker.
  auto payload = read_feedback_payload(*it);
  if (!payload) return answer_now(call, std::unexpected(std::move(payload.error())));
  Client* client = host.analytics_client();
  // The job keeps a plain pointer, so the client must outlive it. Unlike tracking, feedback
  // without a client is rejected, which tells the sender that the form went nowhere.
  on_worker(host, call,
            [client, payload = std::move(*payload)]() mutable
            -> std::expected<nlohmann::ordered_json, std::string> {
              if (!client) return std::unexpected(std::string(kFeedbackDisabled));
              auto response = client->submit_feedback(std::move(payload));
              if (!response) return std::unexpected(std::move(response.error()));
              return response->to_json();
            });
}

}  // namespace glimmerfold::analytics
