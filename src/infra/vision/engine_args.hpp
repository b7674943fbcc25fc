#pragma once
// What passes between the system and the two vision engines: their argument lists, the output
// format a cut-out forces, and the short error text made of a failed run's standard error. Plain
// functions without side effects.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glimmerfold::infra::vision {

// Error texts longer than this keep their last bytes only (cut at a character start).
inline constexpr std::size_t kEngineErrorTailBytes = 800;

// "-i" in, "-o" out, "-s" "4", "-n" "realesrgan-x4plus", "-m" models, "-f" "png": Real-ESRGAN
// always enlarges 4x; 2x is made afterwards by halving.
std::vector<std::string> realesrgan_args(const std::filesystem::path& models_dir,
                                         const std::filesystem::path& input,
                                         const std::filesystem::path& output);

// "birefnet" "-i" in "-o" out "--mask-as-alpha" "--model" ("general" | "lite"), then "-m" and
// the models folder when one is given. The model follows config::normalize_cutout_model.
std::vector<std::string> cutout_args(const std::filesystem::path& input,
                                     const std::filesystem::path& output, std::string_view model,
                                     const std::optional<std::filesystem::path>& models_dir);

// "png" for formats without an alpha channel (the format table's, by name or alias compared
// exactly), else the name unchanged.
std::string cutout_output_format(std::string_view format);

// "REALESRGAN_NO_GPU" when standard error speaks of Vulkan ("vulkan", "vkcreate", any case);
// else the trimmed text (its last 800 bytes), or `fallback` when that is empty.
std::string realesrgan_failure_message(std::string_view stderr_text, std::string_view fallback);

// "CUTOUT_MODEL_MISSING" when standard error holds that code in any case; else as above.
std::string cutout_failure_message(std::string_view stderr_text, std::string_view fallback);

}  // namespace glimmerfold::infra::vision
