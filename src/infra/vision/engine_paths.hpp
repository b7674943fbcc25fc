#pragma once
// Where the two vision engines live below the data folder and which executable and models folder
// a run uses. Every call reads the file system afresh (nothing is cached), creates nothing, and
// never fails: what cannot be read simply is not found.

#include <compare>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "infra/config/app_config.hpp"

namespace glimmerfold::infra::vision {

// The searches look at the top folder and this many levels below it.
inline constexpr int kEngineSearchDepth = 3;

// Whether this build honours the development copies of the inference program
// (GLIMMERFOLD_INFER_SRC and the workspace builds). Release builds never run them.
bool development_engines_enabled();

// data / "engines/realesrgan/20220424"
std::filesystem::path realesrgan_engine_dir(const std::filesystem::path& data_dir);
// data / "engines/infer" / version
std::filesystem::path infer_engine_dir(const std::filesystem::path& data_dir,
                                       std::string_view version);
// data / "engines/infer/models": the default folder of the cut-out models.
std::filesystem::path default_infer_models_dir(const std::filesystem::path& data_dir);

// True when one of the cut-out model files is a regular file in `dir`.
bool has_cutout_model(const std::filesystem::path& dir);

// For the status: a model in the default folder, or in "models" beside the executable, or
// directly beside it.
bool infer_model_present(const std::optional<std::filesystem::path>& exe,
                         const std::filesystem::path& data_dir);

// For a run: "models" beside the executable when it holds a model, else the default folder
// (whether or not it exists; the program reports a missing model itself).
std::filesystem::path resolve_cutout_models_dir(const std::filesystem::path& exe,
                                                const std::filesystem::path& data_dir);

// The first Real-ESRGAN executable in `dir` or below (a folder's own files before its
// sub-folders; "__MACOSX" skipped), at most kEngineSearchDepth levels down.
std::optional<std::filesystem::path> find_realesrgan_exe(const std::filesystem::path& dir,
                                                         int depth);
// The same for the inference program, also skipping "models" folders.
std::optional<std::filesystem::path> find_infer_exe(const std::filesystem::path& dir, int depth);
// Every inference-program executable below `dir`, depth first in listing order.
void find_infer_exes(const std::filesystem::path& dir, int depth,
                     std::vector<std::filesystem::path>& found);

// Orders two builds of the inference program: by the numbers of their ".version" markers, then
// by the executables' modification times.
std::weak_ordering compare_infer_candidates(const std::filesystem::path& a,
                                            const std::filesystem::path& b);

// The configured executable when it names an existing file, else the installed one.
std::optional<std::filesystem::path> resolve_realesrgan_exe(const config::AppConfig& settings,
                                                            const std::filesystem::path& data_dir);
// The configured executable when it names an existing file, else the greatest installed build
// (the last found among equals).
std::optional<std::filesystem::path> resolve_infer_exe(const config::AppConfig& settings,
                                                       const std::filesystem::path& data_dir);

// Development builds only: the first existing development copy of the inference program
// (GLIMMERFOLD_INFER_SRC, the workspace's release and debug outputs, the one beside the running
// program, the workspace seen from the running program). Release builds: none.
std::optional<std::filesystem::path> infer_dev_candidates();

}  // namespace glimmerfold::infra::vision
