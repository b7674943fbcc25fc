#include "commands/app_info.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "infra/config/data_dir.hpp"
#include "infra/config/locale.hpp"
#include "infra/panic_log/panic_log.hpp"
#include "infra/updater/updater.hpp"
#include "infra/work/temp_dir.hpp"
#include "platform/os_error.hpp"
#include "platform/text.hpp"

namespace glimmerfold::commands {
namespace {

namespace fs = std::filesystem;

}  // namespace

Answered<std::string> get_os_body(App&, const NoArgs&) {
  return std::string(kOsName);
}

Answered<PathInfo> get_path_info_body(App&, const NoArgs&) {
  // An unresolvable data folder is null, without a log line.
  auto data = infra::config::data_dir();
  return PathInfo{
      .app_data_dir = data ? std::optional(platform::path_display(*data)) : std::nullopt,
      .log_dir = platform::path_display(infra::panic_log::logs_dir()),
      .temp_dir = platform::path_display(infra::work::app_temp_dir()),
      .os = std::string(kOsName)};
}

Answered<DistributionInfo> get_distribution_info_body(App& app, const NoArgs&) {
  // Only a build with an endpoint and a key has an updater; the interface still offers the
  // check, which then says that this build has none.
  const auto* updater = app.services().updater;
  return DistributionInfo{.channel = "direct",
                          .updater_enabled = updater != nullptr && updater->configured(),
                          .check_updates_ui_enabled = true,
                          .vision_engine_download_enabled = true};
}

Answered<std::string> get_default_out_dir_body(App&, const NoArgs&) {
  fs::path dir = infra::config::default_output_dir();
  struct stat meta {};
  // Follows links; any failure, not only a missing path, means the folder is made.
  if (::stat(dir.c_str(), &meta) != 0) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(platform::os_error_text(ec));
  }
  return platform::path_display(dir);
}

Answered<std::string> detect_system_language_body(App&, const NoArgs&) {
  return infra::config::detect_system_language();
}

Answered<std::string> normalize_locale_body(App&, const NormalizeLocaleArgs& args) {
  return infra::config::normalize_locale(args.locale);
}

}  // namespace glimmerfold::commands
