#pragma once
// Temporary stand-in until the platform layer's os_error_text lands.
#include <fmt/format.h>

#include <string>
#include <system_error>

namespace glimmerfold::platform {
inline std::string os_error_text(const std::error_code& ec) {
  return fmt::format("{} (os error {})", ec.message(), ec.value());
}
inline std::string os_error_text(int code) {
  return os_error_text(std::error_code(code, std::generic_category()));
}
}  // namespace glimmerfold::platform
