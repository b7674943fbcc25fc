#include "infra/processor/srgb_profile.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "infra/processor/image_container.hpp"

namespace glimmerfold::infra::processor {
namespace {

double s15fixed16(std::string_view b, std::size_t at) {
  return static_cast<std::int32_t>(be32(b, at)) / 65536.0;
}

// sRGB's encoding of a linear value in [0, 1].
double srgb_encode(double linear) {
  return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

class Tags {
 public:
  explicit Tags(std::string_view icc) {
    const std::size_t count = be32(icc, 128);
    if (count > 1000 || 132 + count * 12 > icc.size()) return;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t entry = 132 + i * 12;
      const std::size_t at = be32(icc, entry + 4), size = be32(icc, entry + 8);
      if (at > icc.size() || size > icc.size() - at) return;
      entries_.push_back({icc.substr(entry, 4), icc.substr(at, size)});
    }
    whole_ = true;
  }
  bool whole() const { return whole_; }
  std::optional<std::string_view> get(std::string_view signature) const {
    for (const auto& [sig, data] : entries_)
      if (sig == signature) return data;
    return std::nullopt;
  }
  // Whether any tag's signature starts so ("A2B" for the lookup tables a reader prefers).
  bool any_starting(std::string_view lead) const {
    return std::ranges::any_of(entries_, [&](const auto& e) { return e.first.starts_with(lead); });
  }

 private:
  std::vector<std::pair<std::string_view, std::string_view>> entries_;
  bool whole_ = false;
};

// An XYZType tag's three numbers near `expected` (a colorant of sRGB adapted to D50, as every
// reader of the matrix takes it).
bool colorant_is(std::optional<std::string_view> tag, const std::array<double, 3>& expected) {
  if (!tag || tag->size() < 20 || tag->substr(0, 4) != "XYZ ") return false;
  for (std::size_t i = 0; i < 3; ++i)
    if (std::abs(s15fixed16(*tag, 8 + 4 * i) - expected[i]) > 0.002) return false;
  return true;
}

// The tone curve of a curveType or parametricCurveType tag at `x` in [0, 1]; none when the tag
// is no curve this reader knows.
std::optional<double> curve_at(std::string_view tag, double x) {
  if (tag.size() < 12) return std::nullopt;
  const std::string_view type = tag.substr(0, 4);
  double y = 0;
  if (type == "curv") {
    const std::size_t count = be32(tag, 8);
    if (tag.size() < 12 + 2 * count) return std::nullopt;
    if (count == 0) {
      y = x;
    } else if (count == 1) {
      y = std::pow(x, be16(tag, 12) / 256.0);
    } else {
      const double pos = x * static_cast<double>(count - 1);
      const std::size_t i = std::min(static_cast<std::size_t>(pos), count - 2);
      const double frac = pos - static_cast<double>(i);
      y = (be16(tag, 12 + 2 * i) * (1 - frac) + be16(tag, 14 + 2 * i) * frac) / 65535.0;
    }
  } else if (type == "para") {
    static constexpr std::array<std::size_t, 5> kParams = {1, 3, 4, 5, 7};
    const std::size_t function = be16(tag, 8);
    if (function >= kParams.size() || tag.size() < 12 + 4 * kParams[function]) return std::nullopt;
    std::array<double, 7> p{};
    for (std::size_t i = 0; i < kParams[function]; ++i) p[i] = s15fixed16(tag, 12 + 4 * i);
    const auto [g, a, b, c, d, e, f] = p;
    const auto power = [&](double v) { return std::pow(std::max(v, 0.0), g); };
    switch (function) {
      case 0:
        y = power(x);
        break;
      case 1:
        y = a != 0 && x >= -b / a ? power(a * x + b) : 0;
        break;
      case 2:
        y = a != 0 && x >= -b / a ? power(a * x + b) + c : c;
        break;
      case 3:
        y = x >= d ? power(a * x + b) : c * x;
        break;
      default:
        y = x >= d ? power(a * x + b) + e : c * x + f;
        break;
    }
  } else {
    return std::nullopt;
  }
  return std::clamp(y, 0.0, 1.0);
}

// Whether the curve gives back every 8-bit level within half a step once encoded as sRGB.
bool follows_srgb(std::optional<std::string_view> tag) {
  if (!tag) return false;
  for (int level = 0; level <= 255; ++level) {
    const double x = level / 255.0;
    const auto y = curve_at(*tag, x);
    if (!y || std::abs(srgb_encode(*y) - x) > 0.5 / 255) return false;
  }
  return true;
}

}  // namespace

bool is_srgb_profile(std::string_view icc) {
  if (icc.size() < 132 || icc.substr(16, 4) != "RGB " || icc.substr(20, 4) != "XYZ ") return false;
  const Tags tags(icc);
  // Readers take a profile's lookup tables before its matrix: those would have to be compared
  // point by point.
  if (!tags.whole() || tags.any_starting("A2B") || tags.any_starting("D2B")) return false;
  return colorant_is(tags.get("rXYZ"), {0.4361, 0.2225, 0.0139}) &&
         colorant_is(tags.get("gXYZ"), {0.3851, 0.7169, 0.0971}) &&
         colorant_is(tags.get("bXYZ"), {0.1431, 0.0606, 0.7141}) &&
         follows_srgb(tags.get("rTRC")) && follows_srgb(tags.get("gTRC")) &&
         follows_srgb(tags.get("bTRC"));
}

std::string inflate_png_profile(std::string_view chunk) {
  const auto name_end = chunk.find('\0');
  // The name has 1 to 79 bytes; the one method defined is 0 (deflate).
  if (name_end == std::string_view::npos || name_end == 0 || name_end > 79 ||
      name_end + 2 > chunk.size() || chunk[name_end + 1] != '\0')
    return {};
  const std::string_view packed = chunk.substr(name_end + 2);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return {};
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  std::string out;
  int status = Z_OK;
  while (status == Z_OK && out.size() < kMaxProfileBytes) {
    const std::size_t had = out.size();
    out.resize(std::min<std::size_t>(kMaxProfileBytes, had + 16384));
    z.next_out = reinterpret_cast<Bytef*>(out.data() + had);
    z.avail_out = static_cast<uInt>(out.size() - had);
    status = inflate(&z, Z_NO_FLUSH);
    out.resize(out.size() - z.avail_out);
  }
  inflateEnd(&z);
  if (status != Z_STREAM_END) return {};
  return out;
}

}  // namespace glimmerfold::infra::processor
