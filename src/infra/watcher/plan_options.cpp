/*
 * Looks the lower-cased extension up in the format table; one the table lacks, say "XYZ", would
 * become "image/xyz".
 */
#include "infra/watcher/plan_options.hpp"

#include "infra/config/format_table.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::watcher {

std::string mime_for_extension(std::string_view extension) {
  const std::string lower = platform::ascii_lower(extension);
  if (auto mime = config::mime_of_extension(lower)) return std::string(*mime);
  return "image/" + lower;
}

}  // namespace glimmerfold::infra::watcher
