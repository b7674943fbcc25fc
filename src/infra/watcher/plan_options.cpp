#include "infra/watcher/plan_options.hpp"

#include <map>

#include "platform/text.hpp"

namespace glimmerfold::infra::watcher {

std::string mime_for_extension(std::string_view extension) {
  static const std::map<std::string, std::string, std::less<>> kTypes = {
      {"JPG", "image/jpeg"},    {"JPEG", "image/jpeg"}, {"PNG", "image/png"},
      {"GIF", "image/gif"},     {"JP2", "image/jp2"},   {"JXL", "image/jxl"},
      {"SVG", "image/svg+xml"}, {"BMP", "image/bmp"},   {"PDF", "application/pdf"},
      {"WEBP", "image/webp"},   {"TIFF", "image/tiff"}, {"HEIF", "image/heif"},
      {"HEIC", "image/heic"},   {"AVIF", "image/avif"}};
  std::string upper(extension);
  for (auto& ch : upper) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  if (auto it = kTypes.find(upper); it != kTypes.end()) return it->second;
  return "image/" + platform::ascii_lower(extension);
}

}  // namespace glimmerfold::infra::watcher
