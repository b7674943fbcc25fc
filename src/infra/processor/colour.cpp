#include "infra/processor/colour.hpp"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>

#include "infra/target_size/target_size.hpp"
#include "infra/vips/probes.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::processor {
namespace fs = std::filesystem;
using namespace std::literals;
namespace {

// Reads `n` bytes at `at`; fewer at the end of the file.
std::string bytes_at(std::ifstream& in, std::uint64_t at, std::size_t n) {
  in.clear();
  in.seekg(static_cast<std::streamoff>(at));
  std::string b(n, '\0');
  in.read(b.data(), static_cast<std::streamsize>(n));
  b.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return b;
}

std::uint32_t be16(std::string_view b, std::size_t at) {
  return (static_cast<unsigned char>(b[at]) << 8) | static_cast<unsigned char>(b[at + 1]);
}
std::uint32_t be32(std::string_view b, std::size_t at) {
  return (be16(b, at) << 16) | be16(b, at + 2);
}

// Whether an ICC profile describes itself as sRGB (its "desc" tag, ASCII in version 2 profiles,
// UTF-16 in version 4): dropping such a profile leaves the picture as it looks.
bool is_srgb_profile(std::string_view icc) {
  if (icc.size() < 132) return false;
  const std::size_t tags = be32(icc, 128);
  for (std::size_t i = 0; i < tags && 132 + i * 12 + 12 <= icc.size(); ++i) {
    const std::size_t entry = 132 + i * 12;
    if (icc.substr(entry, 4) != "desc") continue;
    const std::size_t at = be32(icc, entry + 4), len = be32(icc, entry + 8);
    if (at >= icc.size()) return false;
    const std::string_view text = icc.substr(at, len);
    return text.find("sRGB") != std::string_view::npos ||
           text.find("\0s\0R\0G\0B"sv) != std::string_view::npos;
  }
  return false;
}

// The markers before the image data: frame header, profile and metadata segments.
PixelFacts jpeg_facts(std::ifstream& in) {
  PixelFacts f;
  bool icc_seen = false;
  std::uint64_t at = 2;
  for (int segments = 0; segments < 4096; ++segments) {
    const std::string head = bytes_at(in, at, 4 + 29);
    if (head.size() < 4 || static_cast<unsigned char>(head[0]) != 0xFF) break;
    const auto marker = static_cast<unsigned char>(head[1]);
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) break;
    const std::uint32_t len = be16(head, 2);
    if (len < 2) break;
    const std::string_view body = std::string_view(head).substr(4);
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame && body.size() >= 6) {
      f.high_depth = static_cast<unsigned char>(body[0]) > 8;
      f.bands = static_cast<unsigned char>(body[5]);
      f.cmyk = f.bands == 4;
      f.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
    } else if (marker == 0xE2 && body.starts_with("ICC_PROFILE\0"sv) && !icc_seen) {
      // The first chunk holds the header and the tag table; a description past it counts as
      // not sRGB.
      icc_seen = true;
      f.profile = len < 16 || !is_srgb_profile(bytes_at(in, at + 4 + 14, len - 2 - 14));
    } else if ((marker == 0xE1 &&
                (body.starts_with("Exif\0"sv) || body.starts_with("http://ns.adobe.com/"sv))) ||
               (marker == 0xED && body.starts_with("Photoshop 3.0"sv)) || marker == 0xFE) {
      f.metadata = true;
    }
    at += 2 + len;
  }
  return f;
}

// IHDR's depth and colour type, then every chunk's type up to IEND.
PixelFacts png_facts(std::ifstream& in) {
  PixelFacts f;
  const std::string ihdr = bytes_at(in, 8, 8 + 13);
  if (ihdr.size() < 21 || ihdr.substr(4, 4) != "IHDR") return f;
  f.high_depth = static_cast<unsigned char>(ihdr[16]) == 16;
  static constexpr std::array<unsigned, 7> kBands = {1, 0, 3, 3, 2, 0, 4};
  const auto type = static_cast<unsigned char>(ihdr[17]);
  f.bands = type < kBands.size() && kBands[type] ? kBands[type] : 3;
  std::uint64_t at = 8;
  for (int chunks = 0; chunks < 1 << 20; ++chunks) {
    const std::string head = bytes_at(in, at, 8);
    if (head.size() < 8) break;
    const std::string_view kind = std::string_view(head).substr(4);
    if (kind == "IEND") break;
    // The profile is compressed; its name, up to its NUL, says sRGB where a tool wrote one.
    if (kind == "iCCP") {
      const std::string named = bytes_at(in, at + 8, 80);
      const std::string_view name = std::string_view(named).substr(0, named.find('\0'));
      f.profile = name.find("sRGB") == std::string_view::npos;
    }
    if (kind == "eXIf" || kind == "tEXt" || kind == "zTXt" || kind == "iTXt") f.metadata = true;
    at += 12 + std::uint64_t{be32(head, 0)};
  }
  return f;
}

// The extended layout's flags say what it carries; the simple layouts carry nothing.
PixelFacts webp_facts(std::ifstream& in) {
  PixelFacts f;
  const std::string head = bytes_at(in, 12, 9);
  if (head.size() < 9 || !head.starts_with("VP8X")) return f;
  const auto flags = static_cast<unsigned char>(head[8]);
  // The profile chunk comes right after the header chunk.
  if (flags & 0x20) {
    const std::string chunk = bytes_at(in, 30, 8);
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(chunk[at]); };
    f.profile = chunk.size() < 8 || !chunk.starts_with("ICCP") ||
                !is_srgb_profile(bytes_at(in, 38, byte(4) | byte(5) << 8 | byte(6) << 16));
  }
  f.metadata = flags & 0x0C;
  f.bands = flags & 0x10 ? 4 : 3;
  return f;
}

// The fields of "vipsheader -a" that matter here. It reads the header alone: a run this long is
// stuck.
PixelFacts header_facts(const fs::path& vips, const fs::path& file, std::stop_token cancel) {
  PixelFacts f;
  auto r = platform::run_process({.program = vips::vipsheader_path(vips),
                                  .args = {"-a", file.string()},
                                  .env = {{"VIPS_CONCURRENCY", "1"}},
                                  .time_limit = std::chrono::seconds(60),
                                  .stop = std::move(cancel)});
  if (!r || !r->succeeded()) return f;
  const std::string out = platform::utf8_lossy(r->out);
  const auto field = [&](std::string_view name) -> std::string_view {
    const std::string lead = fmt::format("\n{}: ", name);
    const auto at = out.find(lead);
    if (at == std::string::npos) return {};
    const auto from = at + lead.size();
    return std::string_view(out).substr(from, out.find('\n', from) - from);
  };
  const auto format = field("format");
  f.high_depth = format == "ushort" || format == "short" || format == "uint" || format == "int";
  f.linear_float = (format == "float" || format == "double") && field("interpretation") == "scrgb";
  f.cmyk = field("interpretation") == "cmyk";
  if (const auto bands = field("bands"); !bands.empty()) f.bands = bands[0] - '0';
  f.profile = !field("icc-profile-data").empty();
  f.metadata =
      !field("exif-data").empty() || !field("xmp-data").empty() || !field("iptc-data").empty();
  return f;
}

bool one_of(std::string_view format, std::initializer_list<std::string_view> names) {
  for (const auto name : names)
    if (format == name) return true;
  return false;
}

// The samples' depth that the output gets from the settings: 8 or 16.
int output_depth(const config::AppConfig& s, std::string_view format) {
  if (format == "png") {
    const auto png = config::effective_png_option(s);
    return png.bitdepth == 8 || png.palette || (png.bitdepth > 0 && png.bitdepth < 8) ? 8 : 16;
  }
  if (format == "avif") return config::effective_avif_option(s).bitdepth > 8 ? 16 : 8;
  if (format == "heif") return config::effective_heif_option(s).bitdepth > 8 ? 16 : 8;
  return one_of(format, {"tiff", "jxl", "jp2"}) ? 16 : 8;
}

}  // namespace

PixelFacts read_pixel_facts(const fs::path& vips, const fs::path& file, std::stop_token cancel) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  const std::string magic = bytes_at(in, 0, 12);
  if (magic.starts_with("\xFF\xD8")) return jpeg_facts(in);
  if (magic.starts_with("\x89PNG\r\n\x1a\n")) return png_facts(in);
  if (magic.size() == 12 && magic.starts_with("RIFF") && magic.substr(8) == "WEBP")
    return webp_facts(in);
  // GIF is 8-bit and palette-based; vips reads no profile or metadata from it.
  if (magic.starts_with("GIF8")) return {};
  return header_facts(vips, file, std::move(cancel));
}

bool output_keeps_profile(const config::AppConfig& settings, std::string_view format,
                          std::string_view saver_help) {
  // These savers write no profile at all.
  if (one_of(format, {"gif", "jp2"})) return false;
  const std::string keep = target_size::target_save_options(settings, format);
  if (keep.empty()) return true;
  if (saver_help.find("keep") != std::string_view::npos)
    return keep == "all" || keep.find("icc") != std::string::npos;
  // Builds before "keep" strip everything for "none", except that their WebP and JPEG XL
  // savers write the profile anyway.
  return keep != "none" || one_of(format, {"webp", "jxl"});
}

std::optional<vips::Args> colour_step_args(const PixelFacts& facts,
                                           const config::AppConfig& settings,
                                           std::string_view format, std::string_view saver_help,
                                           const fs::path& in, const fs::path& out,
                                           bool all_frames) {
  const bool keeps_profile = output_keeps_profile(settings, format, saver_help);
  const bool holds_cmyk = keeps_profile && one_of(format, {"jpg", "jpeg", "tiff"});
  const int depth = output_depth(settings, format);
  if ((facts.profile && !keeps_profile) || (facts.cmyk && !holds_cmyk))
    return vips::build_icc_srgb_args(in, out, facts.high_depth ? depth : 8, all_frames);
  if (facts.linear_float) return vips::build_colourspace_args(in, out, "srgb", all_frames);
  // The other savers scale 16-bit samples themselves or keep them.
  if (facts.high_depth && depth == 8 && one_of(format, {"png", "gif"}))
    return vips::build_colourspace_args(in, out, facts.bands >= 3 ? "srgb" : "b-w", all_frames);
  return std::nullopt;
}

}  // namespace glimmerfold::infra::processor
