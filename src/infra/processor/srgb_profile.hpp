#pragma once
// Whether an embedded ICC profile means what sRGB means, read from what the profile does (its
// primaries and tone curves), never from what it calls itself: a linear or extended-range
// profile described "sRGB" is no sRGB, and dropping it would change how the picture looks.

#include <cstdint>
#include <string>
#include <string_view>

namespace glimmerfold::infra::processor {

// More than any matrix/tone-curve profile holds: a larger profile is not read, and is no sRGB.
inline constexpr std::uint64_t kMaxProfileBytes = 4 << 20;

// An RGB matrix/tone-curve profile whose colorants are sRGB's (adapted to D50) and whose three
// curves follow sRGB's within a fraction of one 8-bit step. A profile built on lookup tables, or
// one that cannot be read whole, is taken for another than sRGB: converting it costs a step,
// dropping it by mistake would cost the colours.
bool is_srgb_profile(std::string_view icc);

// The profile of a PNG's iCCP chunk data (name, NUL, method, deflated profile), inflated; empty
// when it cannot be, or when it would exceed a sane size for a profile.
std::string inflate_png_profile(std::string_view chunk_data);

}  // namespace glimmerfold::infra::processor
