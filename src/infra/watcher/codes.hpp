#pragma once
// The state of each enabled watch folder as the last rebuild of the watchers left it: watched,
// or why not (the system's own words travel beside the code).

#include <array>
#include <string_view>

#include "infra/work/codes.hpp"

namespace glimmerfold::infra::watcher {

inline constexpr std::string_view kWatchWatching = "WATCHING";
inline constexpr std::string_view kWatchDirMissing = "WATCH_DIR_MISSING";
inline constexpr std::string_view kWatchFailed = "WATCH_FAILED";

// Why an enabled folder is not watched, with the text of its row.
inline constexpr std::array kUnwatchedStates{
    work::WordedCode{kWatchDirMissing, "automation.stateMissing"},
    work::WordedCode{kWatchFailed, "automation.stateFailed"},
};

}  // namespace glimmerfold::infra::watcher
