#pragma once
// The bearer-token rule of the agent tool server: "Bearer " and exactly the token of the live
// settings, compared in time that does not depend on the token's content.

#include <optional>
#include <string_view>

#include "guarded.hpp"

namespace glimmerfold::infra::config {
struct AppConfig;
}

namespace glimmerfold::infra::mcp {

inline constexpr std::string_view kUnauthorizedBody = "unauthorized";

// Equal lengths and equal bytes; every byte is looked at whatever the first difference.
bool constant_time_equal(std::string_view a, std::string_view b);

// The first "Authorization" value of a request (none: no such header) against `token`: only
// tab and the bytes 32 to 126, the exact scheme "Bearer " and then exactly the token. An empty
// token matches nothing.
bool bearer_matches(std::optional<std::string_view> authorization, std::string_view token);

// The check for one request: the live token copied from the settings, then bearer_matches. A
// poisoned settings lock refuses.
bool request_authorized(Guarded<config::AppConfig>& live,
                        std::optional<std::string_view> authorization);

}  // namespace glimmerfold::infra::mcp
