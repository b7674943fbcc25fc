/*
 * Bodies of the commands that tell the interface about paths, language and locale. They need no
 * shared state and answer directly; the default output folder is the one case that changes the
 * disk and can fail, since it is created when absent.
 */
#include "info_commands.hpp"

#include <sys/stat.h>

#include <system_error>

#include "infra/config/data_dir.hpp"
#include "infra/config/locale.hpp"
#include "infra/processor/temp_dir.hpp"
#include "platform/os_error.hpp"
#include "platform/text.hpp"
#include "setup.hpp"

namespace glimmerfold {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

}  // namespace

Answer get_path_info_body(App&, const TakenArgs&) {
  ordered_json info;
  // An unresolvable data folder is null, without a log line.
  auto data = infra::config::data_dir();
  info["appDataDir"] = data ? ordered_json(platform::path_display(*data)) : ordered_json(nullptr);
  info["logDir"] = platform::path_display(logs_dir());
  info["tempDir"] = platform::path_display(infra::processor::app_temp_dir());
  info["os"] = kOsName;
  return info;
}

Answer get_default_out_dir_body(App&, const TakenArgs&) {
  // The folder is made before its path is returned, so the caller gets a path that exists.
  fs::path dir = infra::config::default_output_dir();
  struct stat meta {};
  // Follows links; any failure, not only a missing path, means the folder is made.
  if (::stat(dir.c_str(), &meta) != 0) {
    std::error_code ec;
    // Makes missing parents too, and reports no error if the folder has appeared since the stat.
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(platform::os_error_text(ec));
  }
  return ordered_json(platform::path_display(dir));
}

Answer detect_system_language_body(App&, const TakenArgs&) {
  return ordered_json(infra::config::detect_system_language());
}

Answer normalize_locale_body(App&, const TakenArgs& args) {
  return ordered_json(infra::config::normalize_locale(args.text("locale")));
}

}  // namespace glimmerfold
