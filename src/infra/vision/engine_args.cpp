/*
 * Builds the argument lists for the two vision engines and reduces a failed run's standard error
 * to one short text. The functions keep no state and touch no files. The two failure functions
 * look for a known cause first and answer with its code; only without one do the engine's own
 * words, or the caller's fallback, come through tail_or_fallback.
 */
#include "infra/vision/engine_args.hpp"

#include "infra/config/cutout_model.hpp"
#include "infra/config/format_table.hpp"
#include "infra/vision/codes.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::vision {
namespace {

// The trimmed text, or its last bytes when longer than the limit, or the fallback when empty.
std::string tail_or_fallback(std::string_view text, std::string_view fallback) {
  const std::string_view trimmed = platform::trim_unicode_space(text);
  // Tested after trimming, so output of nothing but blank lines also gives the fallback.
  if (trimmed.empty()) return std::string(fallback);
  return std::string(platform::utf8_tail(trimmed, kEngineErrorTailBytes));
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

std::vector<std::string> realesrgan_args(const std::filesystem::path& models_dir,
                                         const std::filesystem::path& input,
                                         const std::filesystem::path& output) {
  return {
      "-i", platform::path_display(input), "-o", platform::path_display(output),     "-s", "4",
      "-n", "realesrgan-x4plus",           "-m", platform::path_display(models_dir), "-f", "png"};
}

std::vector<std::string> cutout_args(const std::filesystem::path& input,
                                     const std::filesystem::path& output, std::string_view model,
                                     const std::optional<std::filesystem::path>& models_dir) {
  // The engine has its own model names: a normalized "birefnet" is sent as "general", and whatever
  // else normalization returns as "lite".
  std::vector<std::string> args = {
      "birefnet",
      "-i",
      platform::path_display(input),
      "-o",
      platform::path_display(output),
      "--mask-as-alpha",
      "--model",
      config::normalize_cutout_model(model) == "birefnet" ? "general" : "lite"};
  if (models_dir) {
    args.emplace_back("-m");
    args.push_back(platform::path_display(*models_dir));
  }
  return args;
}

std::string cutout_output_format(std::string_view format) {
  // The mask is written as the alpha channel, which a format without one could not hold.
  if (!config::holds_alpha(format)) return "png";
  return std::string(format);
}

std::string realesrgan_failure_message(std::string_view stderr_text, std::string_view fallback) {
  // Only the search uses the lowered copy; the text returned below keeps its letter case.
  const std::string lower = platform::ascii_lower(stderr_text);
  if (lower.find("vulkan") != std::string::npos || lower.find("vkcreate") != std::string::npos)
    return std::string(kRealesrganNoGpu);
  return tail_or_fallback(stderr_text, fallback);
}

std::string cutout_failure_message(std::string_view stderr_text, std::string_view fallback) {
  // The code is upper case, so the text is raised to match it.
  if (ascii_upper(stderr_text).find(kCutoutModelMissing) != std::string::npos)
    return std::string(kCutoutModelMissing);
  return tail_or_fallback(stderr_text, fallback);
}

}  // namespace glimmerfold::infra::vision
