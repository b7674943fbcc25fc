#pragma once
// The analytics configuration: the application key, the two service addresses and the delivery
// period, or the disabled configuration when the key or the address is unusable.

#include <chrono>
#include <optional>
#include <string>

namespace glimmerfold::analytics {

// Every option unset means the component's default.
struct VeskanalyticsOptions {
  std::optional<std::string> host;
  std::optional<std::chrono::nanoseconds> flush_interval;
  std::optional<std::chrono::nanoseconds> exit_flush_timeout;
};

// The local development server that a "DEV" key falls back to.
inline constexpr std::string_view kDevServer = "http://127.0.0.1:3000";
inline constexpr std::chrono::seconds kDefaultFlushInterval{60};

struct VeskanalyticsConfig {
  std::string app_key;  // empty: disabled
  std::string events_url;
  std::string feedback_url;
  std::chrono::nanoseconds flush_interval = kDefaultFlushInterval;

  // Never fails: an unusable key or a missing host gives the disabled configuration.
  static VeskanalyticsConfig make(std::string app_key, const VeskanalyticsOptions& options);
  static VeskanalyticsConfig disabled();
};

}  // namespace glimmerfold::analytics
