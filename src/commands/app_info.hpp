#pragma once
// The information commands: the platform, the application's folders, the kind of build, the
// default output folder and the interface language. Synchronous; they touch no shared state.

#include <string>
#include <string_view>

#include "commands/answer.hpp"
#include "commands/app.hpp"
#include "commands/command_args.hpp"

namespace glimmerfold::commands {

inline constexpr std::string_view kOsName = "linux";

struct NormalizeLocaleArgs {
  std::string locale;
};

Answer get_os_body(App& app, const NoArgs& args);
// The data, log and temporary folders; an unresolvable data folder is null.
Answer get_path_info_body(App& app, const NoArgs& args);
Answer get_distribution_info_body(App& app, const NoArgs& args);
// The default output folder, made (with its parents) when it does not exist.
Answer get_default_out_dir_body(App& app, const NoArgs& args);
Answer detect_system_language_body(App& app, const NoArgs& args);
Answer normalize_locale_body(App& app, const NormalizeLocaleArgs& args);

}  // namespace glimmerfold::commands

namespace glimmerfold::infra::json {

template <>
struct RecordInfo<commands::NormalizeLocaleArgs> {
  static constexpr std::string_view kName = "NormalizeLocaleArgs";
  static constexpr std::tuple kFields{field("locale", &commands::NormalizeLocaleArgs::locale)};
};

}  // namespace glimmerfold::infra::json
