#pragma once
// A temporary data folder (GLIMMERFOLD_DATA_DIR) and a temporary earlier-generation folder
// (APPDATA) for one test, with the environment restored and both removed when the test ends.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "support/scoped_env.hpp"

namespace glimmerfold::testing {

inline std::string read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_bytes(const std::filesystem::path& p, std::string_view bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

class DataFolder {
 public:
  DataFolder() : root_(make_root()) {
    env_.set("GLIMMERFOLD_DATA_DIR", (root_ / "data").string());
    env_.set("APPDATA", (root_ / "appdata").string());
  }
  ~DataFolder() {
    std::error_code ec;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(root_, ec);
  }
  DataFolder(const DataFolder&) = delete;
  DataFolder& operator=(const DataFolder&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // The data folder; it does not exist until something writes into it.
  std::filesystem::path data() const { return root_ / "data"; }
  // The earlier generation's folder below APPDATA.
  std::filesystem::path legacy() const { return root_ / "appdata" / "Glimmerfold"; }

 private:
  static std::filesystem::path make_root() {
    std::string pattern = (std::filesystem::temp_directory_path() / "gf-store-XXXXXX").string();
    return ::mkdtemp(pattern.data());
  }
  std::filesystem::path root_;
  ScopedEnv env_;
};

}  // namespace glimmerfold::testing
