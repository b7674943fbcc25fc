/*
 * Decides whether a request's Authorization header carries the live token. request_authorized
 * copies the token out of the guarded settings first. The header is then checked for form by
 * bearer_matches and compared byte by byte by constant_time_equal.
 */
#include "infra/mcp/auth.hpp"

#include <algorithm>
#include <string>

#include "infra/config/app_config.hpp"

namespace glimmerfold::infra::mcp {
namespace {
constexpr std::string_view kScheme = "Bearer ";
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Volatile keeps the compiler from ending the loop at the first difference.
  volatile unsigned char diff = 0;
  // XOR leaves a bit set where bytes differ ('a' ^ 'b' is 3), and OR keeps it to the end.
  for (std::size_t i = 0; i < a.size(); ++i) diff = diff | static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

bool bearer_matches(std::optional<std::string_view> authorization, std::string_view token) {
  if (token.empty() || !authorization) return false;
  const std::string_view value = *authorization;
  const bool visible = std::ranges::all_of(
      value, [](unsigned char c) { return c == '\t' || (c >= 32 && c <= 126); });
  if (!visible || !value.starts_with(kScheme)) return false;
  // Nothing is trimmed: with the token "x", a header with two spaces after "Bearer" leaves " x"
  // and fails.
  return constant_time_equal(value.substr(kScheme.size()), token);
}

bool request_authorized(Guarded<config::AppConfig>& live,
                        std::optional<std::string_view> authorization) {
  auto token = live.with([](const config::AppConfig& c) { return c.mcp.token; });
  if (!token) return false;
  return bearer_matches(authorization, *token);
}

}  // namespace glimmerfold::infra::mcp
