#pragma once
// Builds ZIP archives for the unpacking tests with libzip: files with their content and Unix
// mode, folder entries and symbolic-link entries, under any name the test gives.

#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace glimmerfold::testing {

struct ZipEntry {
  std::string name{};
  std::string content{};
  std::optional<unsigned> unix_mode{};  // the full st_mode, such as S_IFREG | 0755
  bool folder = false;
};

inline void make_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
  std::filesystem::create_directories(path.parent_path());
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!z) throw std::runtime_error("zip_open failed");
  for (const auto& e : entries) {
    zip_int64_t index = -1;
    if (e.folder) {
      index = zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* src = zip_source_buffer(z, e.content.data(), e.content.size(), 0);
      index = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
      if (index < 0) zip_source_free(src);
    }
    if (index < 0) throw std::runtime_error(std::string("zip add failed: ") + zip_strerror(z));
    if (e.unix_mode)
      zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(*e.unix_mode) << 16);
  }
  if (zip_close(z) != 0) throw std::runtime_error("zip_close failed");
}

}  // namespace glimmerfold::testing
