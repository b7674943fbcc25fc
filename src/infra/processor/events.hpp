#pragma once
// The events that follow a batch ("conversion:start", "conversion:complete", "conversion:stat";
// the notice "notify" is in infra/work/notify.hpp), their payloads, and the format names of a
// file.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "infra/json/record_fields.hpp"
#include "infra/work/notify.hpp"
#include "infra/work/queue_item.hpp"
#include "platform/events.hpp"

namespace glimmerfold::infra::processor {

struct ConversionStartPayload {
  static constexpr platform::Event<ConversionStartPayload> kEvent{"conversion:start"};
  std::string id;
};

// One per file and batch, success or failure; report_file_end (outcome.hpp) sends it.
struct ConversionCompletePayload {
  static constexpr platform::Event<ConversionCompletePayload> kEvent{"conversion:complete"};
  std::string id;
  std::string path;        // success: the output path; failure: empty
  std::uint64_t size = 0;  // success: the output's byte size; failure: 0
  std::uint64_t before_size = 0;
  bool target_reached = false;
  std::optional<std::string> error;  // failure only; the key is left out without one
  // The failure's code (a failure code of its module), which words it; none for a failure of no
  // known code, and the key left out.
  std::optional<std::string> failure{};
};

struct ConversionStatPayload {
  static constexpr platform::Event<ConversionStatPayload> kEvent{"conversion:stat"};
  std::uint32_t count = 0;  // files that succeeded
  std::int64_t savings = 0;
  std::uint64_t time = 0;  // whole milliseconds
};

inline constexpr const auto& kConversionStartEvent = ConversionStartPayload::kEvent;
inline constexpr const auto& kConversionCompleteEvent = ConversionCompletePayload::kEvent;
inline constexpr const auto& kConversionStatEvent = ConversionStatPayload::kEvent;

// The events this header declares, for the interface's contract.
inline constexpr std::tuple kBatchEvents{&kConversionStartEvent, &kConversionCompleteEvent,
                                         &kConversionStatEvent};

// Sends one of them (see work::emit).
using work::emit;

// "pdf" for PDF sources; for "originType" the source's own format from its MIME type ("png" for
// anything unknown); else the target itself.
std::string resolve_output_format(std::string_view target, std::string_view mime);

// The format a source's own bytes are in, as the statistics name a file copied or put back as it
// is: "pdf" for PDF sources, the output format of its MIME type, else its extension in the
// format's own spelling ("bmp", "svg").
std::string source_format(std::string_view mime, std::string_view ext);

}  // namespace glimmerfold::infra::processor

// The payloads' keys, camelCase in the order the interface expects.
namespace glimmerfold::infra::json {

template <>
struct RecordInfo<processor::ConversionStartPayload> {
  static constexpr std::string_view kName = "ConversionStartPayload";
  static constexpr std::tuple kFields{field("id", &processor::ConversionStartPayload::id)};
};

template <>
struct RecordInfo<processor::ConversionCompletePayload> {
  using P = processor::ConversionCompletePayload;
  static constexpr std::string_view kName = "ConversionCompletePayload";
  static constexpr std::tuple kFields{
      field("id", &P::id),
      field("path", &P::path),
      field("size", &P::size),
      field("beforeSize", &P::before_size),
      field("targetReached", &P::target_reached),
      field("error", &P::error).omitted_when_absent(),
      field("failure", &P::failure).omitted_when_absent(),
  };
};

template <>
struct RecordInfo<processor::ConversionStatPayload> {
  using P = processor::ConversionStatPayload;
  static constexpr std::string_view kName = "ConversionStatPayload";
  static constexpr std::tuple kFields{field("count", &P::count), field("savings", &P::savings),
                                      field("time", &P::time)};
};

}  // namespace glimmerfold::infra::json
