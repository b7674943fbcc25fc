// Start-up of the program. Until the window shell exists it runs the start-up steps that are
// built (load or create the settings in the data folder) and exits.
#include <cstdlib>
#include <filesystem>

#include "infra/config/config_error.hpp"
#include "infra/config/data_dir.hpp"
#include "infra/config/settings_store.hpp"
#include "log.hpp"

int main() {
  namespace config = glimmerfold::infra::config;
  auto logger = glimmerfold::log::get("glimmerfold_lib");
  logger->info("glimmerfold starting");
  const auto settings = config::load_settings();
  auto dir = config::data_dir();
  if (!dir) {
    logger->info("using default settings: {}", dir.error());
    return EXIT_SUCCESS;
  }
  const auto path = *dir / "settings.json";
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    // The stand-in creates the file on a first start so that the data folder can be seen.
    if (auto saved = config::save_settings(settings); !saved) {
      logger->warn("failed to create {}: {}", path.string(), saved.error());
      return EXIT_SUCCESS;
    }
    logger->info("settings created in {}", path.string());
  } else {
    logger->info("settings loaded from {}", path.string());
  }
  return EXIT_SUCCESS;
}
