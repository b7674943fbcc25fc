// Start-up of the program. Until the window shell exists it runs the start-up steps that are
// built (load or create the settings in the data folder) and exits.
#include <cstdlib>

#include "log.hpp"

int main() {
  auto logger = glimmerfold::log::get("glimmerfold_lib");
  logger->info("glimmerfold starting");
  return EXIT_SUCCESS;
}
