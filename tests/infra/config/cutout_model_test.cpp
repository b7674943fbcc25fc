/*
 * Checks how a cut-out model setting is turned into a model name: the exact words general and
 * birefnet give birefnet, while the other listed spellings, including a capital letter, a leading
 * space and an empty string, end at birefnet_lite.
 */
#include "infra/config/cutout_model.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace glimmerfold::infra::config {
namespace {

TEST(CutoutModel, NamesAreComparedExactly) {
  const std::pair<std::string, std::string> models[] = {{"general", "birefnet"},
                                                        {"birefnet", "birefnet"},
                                                        {"birefnet_lite", "birefnet_lite"},
                                                        {"General", "birefnet_lite"},
                                                        {" general", "birefnet_lite"},
                                                        {"", "birefnet_lite"}};
  for (const auto& [setting, model] : models)
    EXPECT_EQ(normalize_cutout_model(setting), model) << setting;
}

}  // namespace
}  // namespace glimmerfold::infra::config
