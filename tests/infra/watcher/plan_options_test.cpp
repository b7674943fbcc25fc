// The MIME type of a watched file.
#include "infra/watcher/plan_options.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace glimmerfold::infra::watcher {
namespace {

// Checks mime_for_extension against a table: case is ignored, jpg, svg and pdf have their own
// spellings, and the others follow "image/" in lower case, so "Tif" gives image/tif and "" gives
// image/.
TEST(MimeForExtension, UpperCasedExtensionPicksTheType) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"JPEG", "image/jpeg"},     {"jpg", "image/jpeg"},
      {"Jp2", "image/jp2"},       {"svg", "image/svg+xml"},
      {"pdf", "application/pdf"}, {"heic", "image/heic"},
      {"Tif", "image/tif"},       {"", "image/"}};
  for (const auto& [ext, mime] : cases) EXPECT_EQ(mime_for_extension(ext), mime) << ext;
}

}  // namespace
}  // namespace glimmerfold::infra::watcher
