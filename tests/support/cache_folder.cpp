// Caches the program makes while the tests run (the vips homes) stay in the build folder, not in
// the user's own cache folder.

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class CacheFolder : public ::testing::Environment {
 public:
  void SetUp() override { ::setenv("XDG_CACHE_HOME", GLIMMERFOLD_BINARY_DIR "/test-cache", 1); }
};

[[maybe_unused]] ::testing::Environment* const kCacheFolder =
    ::testing::AddGlobalTestEnvironment(new CacheFolder);

}  // namespace
