#include "info_commands.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <system_error>

#include "infra/config/locale.hpp"
#include "platform/os_error.hpp"

namespace glimmerfold {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// A path as text; bytes that are not UTF-8 become U+FFFD so the JSON writer never refuses it.
std::string path_text(const fs::path& path) {
  const std::string& bytes = path.native();
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t len = lead < 0x80           ? 1
                      : (lead >> 5) == 0x6  ? 2
                      : (lead >> 4) == 0xE  ? 3
                      : (lead >> 3) == 0x1E ? 4
                                            : 0;
    bool ok = len > 0 && i + len <= bytes.size();
    for (std::size_t k = 1; ok && k < len; ++k)
      ok = (static_cast<unsigned char>(bytes[i + k]) >> 6) == 0x2;
    if (ok && len > 1) {
      // Refuse overlong forms, surrogates and values above U+10FFFF.
      auto b1 = static_cast<unsigned char>(bytes[i + 1]);
      if (len == 2)
        ok = lead >= 0xC2;
      else if (len == 3)
        ok = !(lead == 0xE0 && b1 < 0xA0) && !(lead == 0xED && b1 >= 0xA0);
      else
        ok = lead <= 0xF4 && !(lead == 0xF0 && b1 < 0x90) && !(lead == 0xF4 && b1 >= 0x90);
    }
    if (ok) {
      text.append(bytes, i, len);
      i += len;
    } else {
      text += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return text;
}

}  // namespace

fs::path app_temp_dir() {
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  return tmp / "glimmerfold";
}

Answer get_path_info_body(App&, const TakenArgs&) {
  return std::unexpected(std::string(
      "command `get_path_info` is not available: the data folder is not built into this version"));
}

Answer get_default_out_dir_body(App&, const TakenArgs&) {
  fs::path dir = infra::config::default_output_dir();
  struct stat meta {};
  // Follows links; any failure, not only a missing path, means the folder is made.
  if (::stat(dir.c_str(), &meta) != 0) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(platform::os_error_text(ec));
  }
  return ordered_json(path_text(dir));
}

Answer detect_system_language_body(App&, const TakenArgs&) {
  return ordered_json(infra::config::detect_system_language());
}

Answer normalize_locale_body(App&, const TakenArgs& args) {
  return ordered_json(infra::config::normalize_locale(args.text("locale")));
}

}  // namespace glimmerfold
