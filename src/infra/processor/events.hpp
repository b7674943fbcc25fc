#pragma once
// The events that follow a batch ("conversion:start", "conversion:complete", "conversion:stat";
// the notice "notify" is in infra/work/notify.hpp), their payloads, and the format names of a
// file.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "infra/work/queue_item.hpp"
#include "platform/events.hpp"

namespace glimmerfold::infra::processor {

inline constexpr std::string_view kConversionStartEvent = "conversion:start";
inline constexpr std::string_view kConversionCompleteEvent = "conversion:complete";
inline constexpr std::string_view kConversionStatEvent = "conversion:stat";

struct ConversionStartPayload {
  std::string id;
};

// One per file and batch, success or failure.
struct ConversionCompletePayload {
  std::string id;
  std::string path;        // success: the output path; failure: empty
  std::uint64_t size = 0;  // success: the output's byte size; failure: 0
  std::uint64_t before_size = 0;
  bool target_reached = false;
  std::optional<std::string> error;  // failure only; the key is left out without one
};

struct ConversionStatPayload {
  std::uint32_t count = 0;  // files that succeeded
  std::int64_t savings = 0;
  std::uint64_t time = 0;  // whole milliseconds
};

// The JSON payloads, camelCase keys in the order the interface expects.
nlohmann::ordered_json to_json(const ConversionStartPayload& payload);
nlohmann::ordered_json to_json(const ConversionCompletePayload& payload);
nlohmann::ordered_json to_json(const ConversionStatPayload& payload);

// Send one event. Emitting never fails for the caller: a refused event is dropped unlogged.
void emit(platform::EventSink& sink, const ConversionStartPayload& payload);
void emit(platform::EventSink& sink, const ConversionCompletePayload& payload);
void emit(platform::EventSink& sink, const ConversionStatPayload& payload);

// The failure form of "conversion:complete" for a failed or cancelled file.
void emit_conversion_error(platform::EventSink& sink, const work::QueueItem& item,
                           std::string_view error);

// "pdf" for PDF sources; for "originType" the source's own format from its MIME type ("png" for
// anything unknown); else the target itself.
std::string resolve_output_format(std::string_view target, std::string_view mime);

// The format a source's own bytes are in, as the statistics name a file copied or put back as it
// is: "pdf" for PDF sources, the output format of its MIME type, else its extension in the
// format's own spelling ("bmp", "svg").
std::string source_format(std::string_view mime, std::string_view ext);

}  // namespace glimmerfold::infra::processor
