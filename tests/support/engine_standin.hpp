#pragma once
// The stand-in vision engine (support/engine_standin) installed where the system looks for the
// real ones, under their names, with the folders they need beside them.

#include <filesystem>
#include <string_view>

#include "support/data_folder.hpp"

namespace glimmerfold::testing {

inline const std::filesystem::path kEngineStandin = GLIMMERFOLD_ENGINE_STANDIN;

// Copies the stand-in to `dir / name` (creating `dir`), executable; gives its path.
inline std::filesystem::path install_standin(const std::filesystem::path& dir,
                                             std::string_view name) {
  namespace fs = std::filesystem;
  fs::create_directories(dir);
  const fs::path exe = dir / name;
  fs::copy_file(kEngineStandin, exe, fs::copy_options::overwrite_existing);
  fs::permissions(exe, fs::perms::owner_all, fs::perm_options::replace);
  return exe;
}

// Real-ESRGAN as the installation lays it out, with its "models" folder.
inline std::filesystem::path install_realesrgan(const std::filesystem::path& data_dir) {
  const auto dir = data_dir / "engines/realesrgan/20220424/realesrgan-ncnn-vulkan-20220424";
  std::filesystem::create_directories(dir / "models");
  write_bytes(dir / "models/realesrgan-x4plus.param", "param");
  return install_standin(dir, "realesrgan-ncnn-vulkan");
}

// The inference program in its version folder, with a model in the default models folder.
inline std::filesystem::path install_infer(const std::filesystem::path& data_dir,
                                           std::string_view version = "0.1.0") {
  const auto dir = data_dir / "engines/infer" / version;
  write_bytes(dir / ".version", std::string(version));
  write_bytes(data_dir / "engines/infer/models/birefnet_lite.onnx", "onnx");
  return install_standin(dir, "glimmerfold-infer");
}

}  // namespace glimmerfold::testing
