#include "infra/config/settings_store.hpp"

#include <optional>

#include "infra/config/builtin_plans.hpp"
#include "infra/config/data_dir.hpp"
#include "infra/config/fields.hpp"
#include "infra/json/record_writer.hpp"
#include "infra/json/text_record_reader.hpp"
#include "infra/migrations/migrations.hpp"
#include "log.hpp"
#include "platform/fs.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::config {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "glimmerfold_lib::infra::config";
constexpr unsigned kSettingsFileMode = 0600;

// Writes a record that the load found or made; when that fails the record is still the one to
// start with: defaults would let the next save overwrite the user's settings.
AppConfig write_back(const fs::path& path, AppConfig config) {
  if (auto written = write_settings_file(path, config); !written)
    log::get(kTarget)->warn("failed to load settings from {}: {}", path.string(), written.error());
  return config;
}

fs::path backup_path(const fs::path& path) {
  auto backup = path;
  backup.replace_extension("json.bak");
  return backup;
}

// Keeps the settings file that could not be read as "settings.json.bak": a copy of its bytes, or
// the file itself moved aside when they cannot be read. None when neither worked.
std::optional<fs::path> keep_backup(const fs::path& path) {
  const auto backup = backup_path(path);
  std::error_code ec;
  // A folder in its place is no settings file, and no save can replace it either.
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return std::nullopt;
  if (auto bytes = platform::read_file(path)) {
    if (platform::replace_file(backup, *bytes, kSettingsFileMode, kDataDirMode)) return backup;
    return std::nullopt;
  }
  fs::rename(path, backup, ec);
  return ec ? std::nullopt : std::optional<fs::path>(backup);
}

}  // namespace

std::expected<void, ConfigError> write_settings_file(const fs::path& path,
                                                     const AppConfig& config) {
  const std::string text = json::write_json_pretty(config);
  if (auto replaced = platform::replace_file(path, text, kSettingsFileMode, kDataDirMode);
      !replaced)
    return std::unexpected(ConfigError::from_io(replaced.error()));
  return {};
}

std::expected<void, ConfigError> save_settings(const AppConfig& config) {
  auto dir = data_dir();
  if (!dir) return std::unexpected(std::move(dir.error()));
  return write_settings_file(*dir / "settings.json", config);
}

AppConfig load_settings() {
  auto logger = log::get(kTarget);
  auto dir = data_dir();
  if (!dir) {
    logger->warn("settings path resolution failed: {}", dir.error());
    return build_default_config();
  }
  const auto path = *dir / "settings.json";
  auto text = platform::read_text_file(path);
  if (!text) {
    if (platform::is_not_found(text.error())) {
      auto config = build_default_config();
      if (!migrations::migrate_legacy_config(config)) return config;
      logger->info("imported legacy Glimmerfold 1.x conf.json into settings");
      return write_back(path, std::move(config));
    }
    // Whatever its bytes, the file is kept before a save of the defaults replaces it.
    const auto backup = keep_backup(path);
    logger->warn("failed to load settings from {}: {}{}", path.string(),
                 ConfigError::from_io(text.error()),
                 backup ? ", backed up to " + backup->string() : std::string());
    return build_default_config();
  }
  auto config = json::parse_record_text<AppConfig>(*text);
  if (!config) {
    // The warning is what the user sees: it names a backup only when one was made.
    if (const auto backup = keep_backup(path))
      logger->warn("settings.json corrupted, backed up to {}: {}", backup->string(),
                   config.error().to_string());
    else
      logger->warn("settings.json corrupted, not backed up: {}", config.error().to_string());
    return build_default_config();
  }
  if (config->plans.empty()) config->plans = build_builtin_plans();
  if (!migrations::run_config_migrations(*config)) return std::move(*config);
  return write_back(path, std::move(*config));
}

std::expected<fs::path, std::string> save_vips_path_setting(Guarded<AppConfig>& live,
                                                            fs::path path) {
  auto saved = change_and_save(live, [&](AppConfig& config) {
    config.libvips_cmd_path = platform::utf8_lossy(path.string());
  });
  if (!saved) return std::unexpected(std::move(saved.error()));
  return path;
}

}  // namespace glimmerfold::infra::config
