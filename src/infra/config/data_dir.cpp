#include "infra/config/data_dir.hpp"

#include <cstdlib>
#include <string_view>

#include "app_identity.hpp"
#include "platform/fs.hpp"

namespace glimmerfold::infra::config {
namespace {

std::optional<std::string_view> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string_view(value);
}

// An XDG base folder: the variable when it holds an absolute path (relative ones are to be
// ignored), else the fallback below HOME.
std::optional<std::filesystem::path> xdg_base(const char* variable, const char* below_home) {
  if (auto value = env(variable)) {
    std::filesystem::path p(*value);
    if (p.is_absolute()) return p;
  }
  if (auto home = env("HOME")) return std::filesystem::path(*home) / below_home;
  return std::nullopt;
}

// Whether two paths name one folder, also when it does not exist yet.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec)) return true;
  return platform::normal_folder_path(a) == platform::normal_folder_path(b);
}

}  // namespace

std::expected<std::filesystem::path, ConfigError> data_dir() {
  if (auto overridden = env("GLIMMERFOLD_DATA_DIR")) return std::filesystem::path(*overridden);
  auto base = xdg_base("XDG_DATA_HOME", ".local/share");
  if (!base) return std::unexpected(ConfigError::path_resolution("unknown path"));
  return *base / std::string_view(kAppIdentifier);
}

std::optional<std::filesystem::path> legacy_data_dir() {
  std::optional<std::filesystem::path> legacy;
  if (auto appdata = env("APPDATA"))
    legacy = std::filesystem::path(*appdata) / "Glimmerfold";
  else if (auto base = xdg_base("XDG_CONFIG_HOME", ".config"))
    legacy = *base / "Glimmerfold";
  if (!legacy) return std::nullopt;
  if (auto data = data_dir(); data && same_folder(*data, *legacy)) return std::nullopt;
  return legacy;
}

}  // namespace glimmerfold::infra::config
