// The list of Ghostscript attempts the PDF path runs for a file's settings.

#include "infra/processor/pdf_path.hpp"

#include <gtest/gtest.h>

#include "infra/config/app_config.hpp"

namespace glimmerfold::infra::processor {
namespace {

struct AttemptCase {
  std::string label;
  std::string preset;
  bool target = false;
  bool quality = false;
  bool downscale = false;
  std::vector<PdfAttempt> expected;
};

// Without a byte target the list is one attempt, even with both switches on, and an unknown preset
// falls back to ebook. With a target, the quality switch steps down from the chosen preset:
// prepress, then printer, ebook and screen. The downscale switch adds the numbered screen attempts
// 150, 120, 96 and 72 after the plain ones, so ebook with both switches gives six attempts. Order
// counts, since the whole list is compared.
TEST(PdfAttemptList, WidensOnlyWithAByteTarget) {
  const std::vector<AttemptCase> cases = {
      {"no target", "printer", false, true, true, {{"printer", std::nullopt}}},
      {"unknown preset", "huge", false, false, false, {{"ebook", std::nullopt}}},
      {"ebook, both switches",
       "ebook",
       true,
       true,
       true,
       {{"ebook", std::nullopt},
        {"screen", std::nullopt},
        {"screen", 150},
        {"screen", 120},
        {"screen", 96},
        {"screen", 72}}},
      {"screen, downscale only",
       "screen",
       true,
       false,
       true,
       {{"screen", std::nullopt},
        {"screen", 150},
        {"screen", 120},
        {"screen", 96},
        {"screen", 72}}},
      {"prepress, quality only",
       "prepress",
       true,
       true,
       false,
       {{"prepress", std::nullopt},
        {"printer", std::nullopt},
        {"ebook", std::nullopt},
        {"screen", std::nullopt}}},
  };
  for (const auto& c : cases) {
    auto s = config::build_default_config();
    s.pdf_preset = c.preset;
    s.target_size.enabled = c.target;
    // Set in every row, so that the enabled flag alone decides whether a target is there.
    s.target_size.bytes = 1;
    s.target_size.allow_quality = c.quality;
    s.target_size.allow_downscale = c.downscale;
    EXPECT_EQ(pdf_attempt_list(s), c.expected) << c.label;
  }
}

}  // namespace
}  // namespace glimmerfold::infra::processor
