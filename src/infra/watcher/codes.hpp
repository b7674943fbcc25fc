#pragma once
// The state of each enabled watch folder as the last rebuild of the watchers left it: watched,
// or why not (the system's own words travel beside the code).

#include <array>
#include <string_view>

namespace glimmerfold::infra::watcher {

inline constexpr std::string_view kWatchWatching = "WATCHING";
inline constexpr std::string_view kWatchDirMissing = "WATCH_DIR_MISSING";
inline constexpr std::string_view kWatchFailed = "WATCH_FAILED";

inline constexpr std::array kWatchStates{kWatchWatching, kWatchDirMissing, kWatchFailed};

}  // namespace glimmerfold::infra::watcher
