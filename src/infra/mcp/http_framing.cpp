#include "infra/mcp/http_framing.hpp"

#include "platform/text.hpp"

namespace glimmerfold::infra::mcp {
namespace {

using platform::ascii_iequals;

// A line that starts with a space or a tab continues the one before it. The parser takes only
// CRLF line ends, and the head ends with an empty line, so every line start follows a '\n'.
bool has_folded_line(std::string_view raw) {
  for (std::size_t at = raw.find('\n'); at != std::string_view::npos && at + 1 < raw.size();
       at = raw.find('\n', at + 1)) {
    if (raw[at + 1] == ' ' || raw[at + 1] == '\t') return true;
  }
  return false;
}

}  // namespace

std::optional<FramingFault> framing_fault(unsigned version, const HttpHeaders& headers,
                                          std::string_view raw) {
  if (has_folded_line(raw)) return FramingFault::folded_line;
  std::size_t codings = 0;
  for (const auto& [name, value] : headers) {
    if (!ascii_iequals(name, "Transfer-Encoding")) continue;
    // Two lines make one list ("gzip" then "chunked" is "gzip, chunked"): only one line of
    // exactly "chunked" frames the body one way.
    if (++codings > 1 || !ascii_iequals(value, "chunked")) return FramingFault::transfer_coding;
  }
  if (codings > 0 && version < 11) return FramingFault::coding_on_http10;
  for (const auto single : kSingleHeaders) {
    std::size_t seen = 0;
    for (const auto& [name, value] : headers)
      if (ascii_iequals(name, single) && ++seen > 1) return FramingFault::repeated_header;
  }
  return std::nullopt;
}

}  // namespace glimmerfold::infra::mcp
