#pragma once
// The names by which the shell, the permissions and the pages know the main window and the
// scheme its pages are served under.

#include <string_view>

namespace glimmerfold::platform {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kAppScheme = "glimmerfold";
inline constexpr std::string_view kAppOrigin = "glimmerfold://localhost";
inline constexpr std::string_view kPageOrigin = "glimmerfold://localhost/";

static_assert(kAppOrigin.starts_with(kAppScheme) &&
              kAppOrigin.substr(kAppScheme.size()) == "://localhost");
static_assert(kPageOrigin.starts_with(kAppOrigin) && kPageOrigin.size() == kAppOrigin.size() + 1);

}  // namespace glimmerfold::platform
