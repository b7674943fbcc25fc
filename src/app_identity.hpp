#pragma once
#include <string_view>

namespace glimmerfold {

// The application identifier: names the data folder and, later, the application context.
inline constexpr std::string_view kAppIdentifier = "com.vesk.glimmerfold";
inline constexpr std::string_view kProductName = "Glimmerfold";
inline constexpr std::string_view kAppVersion = GLIMMERFOLD_VERSION;

}  // namespace glimmerfold
