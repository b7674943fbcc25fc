/*
 * Reads up to three environment variables into an UpdaterConfig when GLIMMERFOLD_TEST_UPDATER is
 * defined at build time; each is applied on its own, so with only some of them set the other
 * settings stay as configured.
 */
#include "infra/updater/test_overrides.hpp"

#include <cstdlib>

#include "log.hpp"

namespace glimmerfold::infra::updater {
namespace {

// Unset and empty both give null, so an empty variable leaves the configured value standing. It is
// marked maybe_unused because a build without the macro has no call to it.
[[maybe_unused]] const char* variable(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

}  // namespace

bool test_overrides_enabled() {
#ifdef GLIMMERFOLD_TEST_UPDATER
  return true;
#else
  return false;
#endif
}

void apply_test_overrides([[maybe_unused]] UpdaterConfig& config) {
#ifdef GLIMMERFOLD_TEST_UPDATER
  auto logger = log::get("glimmerfold_lib::infra::updater");
  if (const char* endpoint = variable("GLIMMERFOLD_TEST_UPDATER_ENDPOINT")) {
    config.endpoint = endpoint;
    // The test's server speaks plain http on the loopback address.
    config.allow_loopback_http = true;
    logger->warn("test build: update manifest from {}", config.endpoint);
  }
  if (const char* pubkey = variable("GLIMMERFOLD_TEST_UPDATER_PUBKEY")) {
    config.pubkey = pubkey;
    logger->warn("test build: updates verified against a key from the environment");
  }
  if (const char* program = variable("GLIMMERFOLD_TEST_UPDATER_PROGRAM")) {
    config.program = program;
    logger->warn("test build: an update replaces {}", config.program.string());
  }
#endif
}

}  // namespace glimmerfold::infra::updater
