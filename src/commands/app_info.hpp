#pragma once
// The information commands: the platform, the application's folders, the kind of build, the
// default output folder and the interface language. Synchronous; they touch no shared state.

#include <array>
#include <optional>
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

// The data, log and temporary folders and the platform; an unresolvable data folder is null.
struct PathInfo {
  std::optional<std::string> app_data_dir;
  std::string log_dir;
  std::string temp_dir;
  std::string os;
};

// How this build is distributed and what it may offer.
struct DistributionInfo {
  std::string channel;
  bool updater_enabled = false;
  bool check_updates_ui_enabled = false;
  bool vision_engine_download_enabled = false;
};
inline constexpr std::array<std::string_view, 2> kDistributionChannels{"direct", "msstore"};

Answered<std::string> get_os_body(App& app, const NoArgs& args);
Answered<PathInfo> get_path_info_body(App& app, const NoArgs& args);
Answered<DistributionInfo> get_distribution_info_body(App& app, const NoArgs& args);
// The default output folder, made (with its parents) when it does not exist.
Answered<std::string> get_default_out_dir_body(App& app, const NoArgs& args);
Answered<std::string> detect_system_language_body(App& app, const NoArgs& args);
Answered<std::string> normalize_locale_body(App& app, const NormalizeLocaleArgs& args);

}  // namespace glimmerfold::commands

namespace glimmerfold::infra::json {

template <>
struct RecordInfo<commands::NormalizeLocaleArgs> {
  static constexpr std::string_view kName = "NormalizeLocaleArgs";
  static constexpr std::tuple kFields{field("locale", &commands::NormalizeLocaleArgs::locale)};
};

template <>
struct RecordInfo<commands::PathInfo> {
  static constexpr std::string_view kName = "PathInfo";
  static constexpr std::tuple kFields{
      field("appDataDir", &commands::PathInfo::app_data_dir),
      field("logDir", &commands::PathInfo::log_dir),
      field("tempDir", &commands::PathInfo::temp_dir),
      field("os", &commands::PathInfo::os),
  };
};

template <>
struct RecordInfo<commands::DistributionInfo> {
  static constexpr std::string_view kName = "DistributionInfo";
  static constexpr std::tuple kFields{
      field("channel", &commands::DistributionInfo::channel)
          .required_in_answers()
          .one_of(commands::kDistributionChannels),
      field("updaterEnabled", &commands::DistributionInfo::updater_enabled).required_in_answers(),
      field("checkUpdatesUiEnabled", &commands::DistributionInfo::check_updates_ui_enabled)
          .required_in_answers(),
      // Older back ends had no such key and always could.
      field("visionEngineDownloadEnabled",
            &commands::DistributionInfo::vision_engine_download_enabled, true),
  };
};

}  // namespace glimmerfold::infra::json
