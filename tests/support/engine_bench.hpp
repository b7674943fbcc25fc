#pragma once
// A bench for the engine commands: a temporary data folder, a PATH holding only the tools a test
// links in, live settings of their own and vips locations with no archive.

#include <filesystem>
#include <functional>
#include <string>

#include "guarded.hpp"
#include "infra/config/app_config.hpp"
#include "infra/vips/resolve.hpp"
#include "support/data_folder.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"

namespace glimmerfold::testing {

struct EngineBench {
  DataFolder data;
  ScratchDir dir;
  ScopedEnv env;
  Guarded<infra::config::AppConfig> live{infra::config::AppConfig{}};
  infra::vips::VipsLocations where{data.data(), dir / "resources", "vips-test.zip"};

  EngineBench() {
    std::filesystem::create_directories(dir / "bin");
    env.set("PATH", (dir / "bin").string());
  }
  // Puts a real tool on PATH under its own name.
  void link_tool(const std::string& name) {
    std::filesystem::create_symlink("/usr/bin/" + name, dir / "bin" / name);
  }
  std::filesystem::path settings_file() const { return data.data() / "settings.json"; }
  infra::config::AppConfig settings() {
    return *live.with([](infra::config::AppConfig& s) { return s; });
  }
  void configure(std::function<void(infra::config::AppConfig&)> change) { (void)live.with(change); }
};

}  // namespace glimmerfold::testing
