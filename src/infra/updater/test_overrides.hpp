#pragma once
// The test build's way to point the real program's updater at a release server that a test
// runs on 127.0.0.1. Only a build configured with GLIMMERFOLD_TEST_UPDATER reads these
// variables; every other build ignores them, so that no environment can change where a user's
// program takes its updates from or which key they must verify against.
//   GLIMMERFOLD_TEST_UPDATER_ENDPOINT  the manifest's address (plain http to 127.0.0.1 allowed)
//   GLIMMERFOLD_TEST_UPDATER_PUBKEY    the minisign public key (base64, as the build setting)
//   GLIMMERFOLD_TEST_UPDATER_PROGRAM   the file an update replaces instead of the running one

#include "infra/updater/updater.hpp"

namespace glimmerfold::infra::updater {

// Whether this build reads the variables above.
bool test_overrides_enabled();

// Applies the variables that are set and not empty; does nothing outside the test build.
void apply_test_overrides(UpdaterConfig& config);

}  // namespace glimmerfold::infra::updater
