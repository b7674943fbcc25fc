#pragma once
// The information commands: the platform, the application's folders, the kind of build and
// the default output folder. Synchronous; they touch no shared state.

#include <string_view>

#include "dispatch.hpp"

namespace glimmerfold {

inline constexpr std::string_view kOsName = "linux";

Answer get_path_info_body(App& app, const TakenArgs& args);
Answer get_default_out_dir_body(App& app, const TakenArgs& args);
Answer detect_system_language_body(App& app, const TakenArgs& args);
Answer normalize_locale_body(App& app, const TakenArgs& args);

}  // namespace glimmerfold
