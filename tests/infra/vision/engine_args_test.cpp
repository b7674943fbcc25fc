/*
 * Checks the functions around two image engines: the command lines they are started with, the
 * format name used for a cutout's output, and the text made from a failed run's standard error.
 * The failure test feeds one error text to both message functions, since they share the tail and
 * fallback rules but look for different codes.
 */
#include "infra/vision/engine_args.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace glimmerfold::infra::vision {
namespace {

using ::testing::ElementsAre;

TEST(EngineArgs, RealesrganAlwaysAsksForFourTimesAsPng) {
  EXPECT_THAT(realesrgan_args("/m", "/in.png", "/out.png"),
              ElementsAre("-i", "/in.png", "-o", "/out.png", "-s", "4", "-n", "realesrgan-x4plus",
                          "-m", "/m", "-f", "png"));
}

TEST(EngineArgs, CutoutNamesTheModelAndTheModelsFolderWhenGiven) {
  // The model birefnet_lite is passed as lite, while general goes through as it is; -m is added
  // when a folder is given.
  EXPECT_THAT(cutout_args("/i.png", "/o.png", "birefnet_lite", std::nullopt),
              ElementsAre("birefnet", "-i", "/i.png", "-o", "/o.png", "--mask-as-alpha", "--model",
                          "lite"));
  EXPECT_THAT(cutout_args("/i.png", "/o.png", "general", std::filesystem::path("/m")),
              ElementsAre("birefnet", "-i", "/i.png", "-o", "/o.png", "--mask-as-alpha", "--model",
                          "general", "-m", "/m"));
  // A path that is not UTF-8 still gives an argument, with the bad byte replaced.
  EXPECT_EQ(cutout_args("/a\xff.png", "/o.png", "", std::nullopt)[2], "/a\xEF\xBF\xBD.png");
}

TEST(EngineArgs, FormatNamesAreComparedExactly) {
  const std::pair<std::string, std::string> formats[] = {
      {"jpg", "png"},   {"jpeg", "png"}, {"bmp", "png"},   {"gif", "png"}, {"JPEG", "JPEG"},
      {"webp", "webp"}, {"png", "png"},  {"avif", "avif"}, {"", ""}};
  // Four lower-case names become png; JPEG in capitals and the empty name come back unchanged.
  for (const auto& [in, out] : formats) EXPECT_EQ(cutout_output_format(in), out) << in;
}

struct FailureCase {
  std::string label;
  std::string err;
  std::string realesrgan;
  std::string cutout;
};

TEST(EngineFailureMessage, CodesFromStandardErrorTailOrFallback) {
  const std::string fallback = "exit status exit code: 1";
  const std::string long_ascii = std::string(1200, 'a') + std::string(800, 'b');
  const std::string exactly = std::string(800, 'z');
  std::string umlauts;
  for (int i = 0; i < 500; ++i) umlauts += "\xC3\xA4";  // 1000 bytes of "ä"
  // 1001 bytes: the last 800 start inside a character, so the tail starts at the next one.
  const std::string odd = umlauts + "!";
  // Codes are searched in the whole text and without regard to case, so one ahead of the last 800
  // bytes still counts; each function knows its own code alone. Otherwise the trimmed text is cut
  // to its last 800 bytes. For odd that would begin at byte 201, the second half of a character,
  // so the tail starts at 202 and is 799 bytes long.
  const FailureCase cases[] = {
      {"vkCreateInstance mixed case", "error: vkCreateInstance failed -9\n", "REALESRGAN_NO_GPU",
       "error: vkCreateInstance failed -9"},
      {"vulkan in capitals", "NO VULKAN DEVICE", "REALESRGAN_NO_GPU", "NO VULKAN DEVICE"},
      {"vulkan before the last 800 bytes", "vulkan: " + long_ascii, "REALESRGAN_NO_GPU",
       std::string(800, 'b')},
      {"model missing in lower case", "  fatal: cutout_model_missing\n",
       "fatal: cutout_model_missing", "CUTOUT_MODEL_MISSING"},
      {"model missing far before the tail", "CUTOUT_MODEL_MISSING " + long_ascii,
       std::string(800, 'b'), "CUTOUT_MODEL_MISSING"},
      {"blank", " \n\t\r\n ", fallback, fallback},
      {"empty", "", fallback, fallback},
      {"2000 ASCII characters", long_ascii, std::string(800, 'b'), std::string(800, 'b')},
      {"exactly 800 bytes after trimming", "\n  " + exactly + "  \n", exactly, exactly},
      {"cut inside a character", odd, umlauts.substr(202) + "!", umlauts.substr(202) + "!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(realesrgan_failure_message(c.err, fallback), c.realesrgan);
    EXPECT_EQ(cutout_failure_message(c.err, fallback), c.cutout);
  }
}

}  // namespace
}  // namespace glimmerfold::infra::vision
