/*
 * Decides from the application key and the options where events and feedback go, or that tracking
 * is off. make splits the key at its dashes, checks the middle part and then settles the host; a
 * failure at either point returns disabled(), whose empty key VeskanalyticsClient reads as
 * switched off.
 */
#include "config.hpp"

#include <fmt/format.h>

#include <vector>

#include "log.hpp"

namespace glimmerfold::analytics {
namespace {

auto logger() {
  return log::get("veskanalytics::config");
}

std::vector<std::string_view> split_key(std::string_view key) {
  std::vector<std::string_view> parts;
  // The parts are views into the caller's key. A key without a dash gives one part, "a--b" gives
  // three.
  for (;;) {
    const auto dash = key.find('-');
    parts.push_back(key.substr(0, dash));
    if (dash == std::string_view::npos) return parts;
    key.remove_prefix(dash + 1);
  }
}

}  // namespace

VeskanalyticsConfig VeskanalyticsConfig::disabled() {
  return {.app_key = {},
          .events_url = std::string(kDevServer),
          .feedback_url = std::string(kDevServer),
          .flush_interval = kDefaultFlushInterval};
}

VeskanalyticsConfig VeskanalyticsConfig::make(std::string app_key,
                                              const VeskanalyticsOptions& options) {
  const auto parts = split_key(app_key);
  if (parts.size() != 3 || (parts[1] != "VX" && parts[1] != "DEV")) {
    // The key itself is never written to the log.
    logger()->debug("Veskanalytics App Key is invalid. Tracking will be disabled.");
    return disabled();
  }
  std::string host;
  // A given host wins even for a DEV key; a VX key has no fallback.
  if (options.host)
    host = *options.host;
  else if (parts[1] == "DEV")
    host = std::string(kDevServer);
  else {
    logger()->debug(
        "Host parameter must be defined when using Self-Hosted App Key. Tracking will be "
        "disabled.");
    return disabled();
  }
  return {.app_key = std::move(app_key),
          .events_url = fmt::format("{}/api/v0/events", host),
          .feedback_url = fmt::format("{}/api/v0/feedback", host),
          .flush_interval = options.flush_interval.value_or(kDefaultFlushInterval)};
}

}  // namespace glimmerfold::analytics
