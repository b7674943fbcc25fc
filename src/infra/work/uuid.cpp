/*
 * Fills 16 bytes from the kernel's random source, stamps the UUID version and variant bits, and
 * prints lowercase hex.
 */
#include "infra/work/uuid.hpp"

#include <fmt/format.h>
#include <sys/random.h>

#include <array>
#include <cstddef>

namespace glimmerfold::infra::work {

std::string new_uuid_v4() {
  std::array<unsigned char, 16> b{};
  std::size_t got = 0;
  // A short read keeps its bytes and the next call fills the rest.
  while (got < b.size()) {
    const auto n = ::getrandom(b.data() + got, b.size() - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
    // getrandom only fails when interrupted before any byte arrived; try again.
  }
  // Version 4 in the high nibble: 0xff becomes 0x4f.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  // Variant bits 10: 0xff becomes 0xbf.
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  return fmt::format(
      "{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-"
      "{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
      b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
      b[15]);
}

}  // namespace glimmerfold::infra::work
