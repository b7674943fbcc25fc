#pragma once
// One GET of an engine file or of the catalogue: the fixed User-Agent and Referer, one time
// limit for the whole exchange, and redirects followed here (at most 10) so that every address
// on the way is checked by check_engine_address before anything is sent to it.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "infra/vision/engine_sources.hpp"
#include "platform/http_client.hpp"

namespace glimmerfold::infra::vision {

inline constexpr int kMaxRedirects = 10;

struct EngineGet {
  std::string url{};
  std::chrono::milliseconds timeout{0};
  // The final answer's status and announced length, before its first chunk; false abandons it.
  std::function<bool(long status, std::optional<std::uint64_t> length)> on_response{};
  // Each chunk of the final answer's body; false abandons it.
  std::function<bool(std::string_view chunk)> on_body{};
};

// The calling thread, blocking. The final answer (its body went to on_body), or the client's
// error text, the refusal of an address, or curl's "Maximum (10) redirects followed". A callback
// that returned false gives "stopped"; the caller knows why.
std::expected<platform::HttpResponse, std::string> engine_get(const EngineSources& sources,
                                                              const EngineGet& get);

}  // namespace glimmerfold::infra::vision
