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
using nlohmann::ordered_json;

}  // namespace

Answer get_os_body(App&, const NoArgs&) {
  return ordered_json(kOsName);
}

Answer get_path_info_body(App&, const NoArgs&) {
  ordered_json info;
  // An unresolvable data folder is null, without a log line.
  auto data = infra::config::data_dir();
  info["appDataDir"] = data ? ordered_json(platform::path_display(*data)) : ordered_json(nullptr);
  info["logDir"] = platform::path_display(infra::panic_log::logs_dir());
  info["tempDir"] = platform::path_display(infra::work::app_temp_dir());
  info["os"] = kOsName;
  return info;
}

Answer get_distribution_info_body(App& app, const NoArgs&) {
  ordered_json info;
  info["channel"] = "direct";
  // Only a build with an endpoint and a key has an updater; the interface still offers the
  // check, which then says that this build has none.
  const auto* updater = app.services().updater;
  info["updaterEnabled"] = updater != nullptr && updater->configured();
  info["checkUpdatesUiEnabled"] = true;
  info["visionEngineDownloadEnabled"] = true;
  return info;
}

Answer get_default_out_dir_body(App&, const NoArgs&) {
  fs::path dir = infra::config::default_output_dir();
  struct stat meta {};
  // Follows links; any failure, not only a missing path, means the folder is made.
  if (::stat(dir.c_str(), &meta) != 0) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(platform::os_error_text(ec));
  }
  return ordered_json(platform::path_display(dir));
}

Answer detect_system_language_body(App&, const NoArgs&) {
  return ordered_json(infra::config::detect_system_language());
}

Answer normalize_locale_body(App&, const NormalizeLocaleArgs& args) {
  return ordered_json(infra::config::normalize_locale(args.locale));
}

}  // namespace glimmerfold::commands
