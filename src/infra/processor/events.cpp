#include "infra/processor/events.hpp"

#include "infra/config/format_table.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::processor {
namespace {

// A source whose type has no encoder keeps no format of its own under "originType".
constexpr std::string_view kUnknownMimeFormat = "png";

}  // namespace

std::string resolve_output_format(std::string_view target, std::string_view mime) {
  if (platform::ascii_iequals(mime, "application/pdf")) return "pdf";
  if (target == "originType") {
    return std::string(config::format_of_mime(mime).value_or(kUnknownMimeFormat));
  }
  return std::string(target);
}

std::string source_format(std::string_view mime, std::string_view ext) {
  if (platform::ascii_iequals(mime, "application/pdf")) return "pdf";
  if (auto own = config::format_of_mime(mime)) return std::string(*own);
  return config::canonical_extension(ext);
}

}  // namespace glimmerfold::infra::processor
