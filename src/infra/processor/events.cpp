#include "infra/processor/events.hpp"

#include "infra/config/format_table.hpp"

namespace glimmerfold::infra::processor {
namespace {

// A source whose format has no encoder keeps no format of its own under "originType".
constexpr std::string_view kNoEncoderFormat = "png";

}  // namespace

std::string resolve_output_format(std::string_view target, config::InputFormat source) {
  if (source.is_pdf()) return "pdf";
  if (target == "originType")
    return std::string(source.saver().empty() ? kNoEncoderFormat : source.name());
  return std::string(target);
}

std::string source_format(config::InputFormat source) {
  return std::string(source.name());
}

}  // namespace glimmerfold::infra::processor
