/*
 * Checks the two marker files kept beside an installed program. The text of .version is read
 * trimmed, and .sha256 is compared with the digest that the catalogue lists for a platform to tell
 * whether an update is available. Each case has its own scratch folder, so a marker is there only
 * if the case writes it.
 */
#include "infra/vision/version_marker.hpp"

#include <gtest/gtest.h>

#include "support/scratch_dir.hpp"

namespace glimmerfold::infra::vision {
namespace {

namespace fs = std::filesystem;
using glimmerfold::testing::ScratchDir;

// Contains letters, so that its upper-case form is a different text for the same digest.
const std::string kDigest = "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789";

TEST(ReadVersionMarker, TrimsAndTreatsBlankAsMissing) {
  struct Case {
    std::optional<std::string> marker;  // none: no file
    std::optional<std::string> version;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt}, {"1.2.0", "1.2.0"}, {"1.2.0\n", "1.2.0"},
      {"  \n", std::nullopt},       {"", std::nullopt}, {"\xFF\xFE", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.marker.value_or("<none>"));
    ScratchDir dir;
    const fs::path exe = dir.write("glimmerfold-infer", "x");
    if (c.marker) dir.write(".version", *c.marker);
    EXPECT_EQ(read_version_marker(exe), c.version);
  }
  // Without a folder in the path there is no place to look for the marker.
  EXPECT_EQ(read_version_marker("glimmerfold-infer"), std::nullopt);
}

// The version plays no part, and no case writes a .version file. An update needs an existing
// executable, a catalogue entry for the platform, and a digest marker that is missing, blank or
// different once line breaks and letter case are set aside.
TEST(InferUpdateAvailable, TheDigestDecides) {
  const InferCatalog catalog{
      .version = "1.2.0", .platforms = {{"linux-x86_64", {.url = "https://x", .sha256 = kDigest}}}};
  const InferCatalog other_platform{
      .version = "1.2.0",
      .platforms = {{"windows-x86_64", {.url = "https://x", .sha256 = kDigest}}}};
  std::string upper = kDigest;
  // toupper is undefined for negative values, which a plain char may hold, hence the cast to
  // unsigned char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string name;
    bool exe_exists;
    std::optional<std::string> sha_marker;
    std::optional<InferCatalog> catalog;
    bool update;
  };
  const std::vector<Case> cases = {
      {"no marker", true, std::nullopt, catalog, true},
      {"blank marker", true, " \n", catalog, true},
      {"same digest", true, kDigest, catalog, false},
      {"other letter case", true, upper, catalog, false},
      {"trailing line break", true, kDigest + "\n", catalog, false},
      {"another digest", true, std::string(64, '0'), catalog, true},
      {"no catalogue", true, std::nullopt, std::nullopt, false},
      {"no entry for this platform", true, std::nullopt, other_platform, false},
      {"executable missing", false, std::nullopt, catalog, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    fs::path exe = dir / "glimmerfold-infer";
    if (c.exe_exists) dir.write("glimmerfold-infer", "x");
    if (c.sha_marker) dir.write(".sha256", *c.sha_marker);
    EXPECT_EQ(infer_update_available(exe, c.catalog, "linux-x86_64"), c.update);
  }
  EXPECT_FALSE(infer_update_available(std::nullopt, catalog, "linux-x86_64"));
}

}  // namespace
}  // namespace glimmerfold::infra::vision
