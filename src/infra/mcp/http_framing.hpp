#pragma once
// What a request's head must be for every reader to see the same request in it: the body framed
// by Content-Length or by "chunked" alone (never an unknown coding, which would leave its bytes to
// be read as the next request), no transfer coding on HTTP/1.0, no folded header lines (which the
// parser joins where another reader would not), and at most one of each header that decides who
// asks, for which site and session, or how long the body is. A head that breaks one is refused
// with 400 and its connection closed, before the body is read and before the token check.

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "infra/mcp/http_server.hpp"

namespace glimmerfold::infra::mcp {

// Each may appear once: a second could be read by another reader where this server reads the
// first.
inline constexpr std::array<std::string_view, 5> kSingleHeaders = {
    "Host", "Origin", "Authorization", "Content-Length", "Mcp-Session-Id"};

enum class FramingFault {
  folded_line,       // a header line continued on the next one
  transfer_coding,   // a Transfer-Encoding other than exactly "chunked", or more than one
  coding_on_http10,  // a Transfer-Encoding on an HTTP/1.0 request
  repeated_header,   // a second header of kSingleHeaders
};

// Why the head cannot be read one way only, or none. `version` as the parser gives it (10, 11);
// `headers` as parsed, in order; `raw` the head's bytes as they arrived, for the folded lines
// that the parser has joined.
std::optional<FramingFault> framing_fault(unsigned version, const HttpHeaders& headers,
                                          std::string_view raw);

// A contiguous dynamic buffer (a flat buffer) as the parser reads a head from it, keeping a copy
// of what the parser consumes: the head's own bytes, not what follows them. The parser runs on
// the connection's strand, as does every use of the copy.
template <class FlatBuffer>
class HeadTap {
 public:
  using const_buffers_type = typename FlatBuffer::const_buffers_type;
  using mutable_buffers_type = typename FlatBuffer::mutable_buffers_type;

  explicit HeadTap(FlatBuffer& buffer) : buffer_(buffer) {}

  // Before each head.
  void reset() { consumed_.clear(); }
  std::string_view bytes() const { return consumed_; }

  std::size_t size() const { return buffer_.size(); }
  std::size_t max_size() const { return buffer_.max_size(); }
  std::size_t capacity() const { return buffer_.capacity(); }
  const_buffers_type data() const { return buffer_.data(); }
  mutable_buffers_type prepare(std::size_t n) { return buffer_.prepare(n); }
  void commit(std::size_t n) { buffer_.commit(n); }
  void consume(std::size_t n) {
    const auto held = buffer_.data();
    consumed_.append(static_cast<const char*>(held.data()), std::min(n, held.size()));
    buffer_.consume(n);
  }

 private:
  FlatBuffer& buffer_;
  std::string consumed_;
};

}  // namespace glimmerfold::infra::mcp
