#include "infra/processor/events.hpp"

#include "infra/config/format_table.hpp"
#include "infra/work/notify.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::processor {
namespace {

// A source whose type has no encoder keeps no format of its own under "originType".
constexpr std::string_view kUnknownMimeFormat = "png";

using work::json_text;
using work::send_event;

}  // namespace

nlohmann::ordered_json to_json(const ConversionStartPayload& payload) {
  return {{"id", json_text(payload.id)}};
}

nlohmann::ordered_json to_json(const ConversionCompletePayload& payload) {
  nlohmann::ordered_json json = {
      {"id", json_text(payload.id)},
      {"path", json_text(payload.path)},
      {"size", payload.size},
      {"beforeSize", payload.before_size},
      {"targetReached", payload.target_reached},
  };
  if (payload.error) json["error"] = json_text(*payload.error);
  return json;
}

nlohmann::ordered_json to_json(const ConversionStatPayload& payload) {
  return {{"count", payload.count}, {"savings", payload.savings}, {"time", payload.time}};
}

void emit(platform::EventSink& sink, const ConversionStartPayload& payload) {
  send_event(sink, kConversionStartEvent, to_json(payload));
}
void emit(platform::EventSink& sink, const ConversionCompletePayload& payload) {
  send_event(sink, kConversionCompleteEvent, to_json(payload));
}
void emit(platform::EventSink& sink, const ConversionStatPayload& payload) {
  send_event(sink, kConversionStatEvent, to_json(payload));
}

void emit_conversion_error(platform::EventSink& sink, const work::QueueItem& item,
                           std::string_view error) {
  emit(sink, ConversionCompletePayload{.id = item.id,
                                       .path = "",
                                       .size = 0,
                                       .before_size = item.size,
                                       .target_reached = false,
                                       .error = std::string(error)});
}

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
