#include "infra/processor/colour.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "infra/config/format_table.hpp"
#include "infra/processor/image_container.hpp"
#include "infra/processor/metadata.hpp"
#include "infra/processor/srgb_profile.hpp"
#include "infra/target_size/target_size.hpp"
#include "infra/vips/probes.hpp"

namespace glimmerfold::infra::processor {
namespace fs = std::filesystem;
using namespace std::literals;
namespace {

// The markers before the image data: frame header, profile and metadata segments.
PixelFacts jpeg_facts(const ByteSource& src) {
  PixelFacts f;
  // The profile's pieces by their sequence number (1 to the count they give).
  std::vector<std::string> pieces;
  bool pieces_whole = true;
  std::uint64_t profile_bytes = 0;
  Blocks segments(src, Layout::jpeg, 4096);
  while (const auto s = segments.next()) {
    const auto marker = s->marker;
    const std::string body = src.read(s->data, 29);
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame && body.size() >= 6) {
      f.high_depth = static_cast<unsigned char>(body[0]) > 8;
      f.bands = static_cast<unsigned char>(body[5]);
      f.cmyk = f.bands == 4;
      f.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
    } else if (marker == 0xE2 && body.starts_with("ICC_PROFILE\0"sv)) {
      f.profile = true;
      const auto seq = body.size() > 12 ? static_cast<unsigned char>(body[12]) : 0u;
      const auto count = body.size() > 13 ? static_cast<unsigned char>(body[13]) : 0u;
      profile_bytes += s->size;
      if (pieces.empty() && count > 0) pieces.resize(count);
      if (s->size < 14 || seq == 0 || seq > pieces.size() || count != pieces.size() ||
          !pieces[seq - 1].empty() || profile_bytes > kMaxProfileBytes) {
        pieces_whole = false;
        continue;
      }
      pieces[seq - 1] = src.read(s->data + 14, s->size - 14);
    } else if ((marker == 0xE1 &&
                (body.starts_with("Exif\0"sv) || body.starts_with("http://ns.adobe.com/"sv))) ||
               (marker == 0xED && body.starts_with("Photoshop 3.0"sv)) || marker == 0xFE) {
      f.metadata = true;
    }
  }
  if (f.profile && pieces_whole &&
      std::ranges::none_of(pieces, [](const std::string& p) { return p.empty(); })) {
    std::string icc;
    for (const auto& piece : pieces) icc += piece;
    f.profile = !is_srgb_profile(icc);
  }
  return f;
}

// IHDR's depth and colour type, then every chunk's type up to IEND.
PixelFacts png_facts(const ByteSource& src) {
  PixelFacts f;
  const std::string ihdr = src.read(8, 8 + 13);
  if (ihdr.size() < 21 || ihdr.substr(4, 4) != "IHDR") return f;
  f.high_depth = static_cast<unsigned char>(ihdr[16]) == 16;
  static constexpr std::array<unsigned, 7> kBands = {1, 0, 3, 3, 2, 0, 4};
  const auto type = static_cast<unsigned char>(ihdr[17]);
  f.bands = type < kBands.size() && kBands[type] ? kBands[type] : 3;
  Blocks chunks(src, Layout::png, 1 << 20);
  while (const auto c = chunks.next()) {
    const auto kind = c->type();
    if (kind == "IEND") break;
    // The profile is deflated; its name is whatever the writer chose, so only its content
    // counts.
    if (kind == "iCCP")
      f.profile = c->size > kMaxProfileBytes ||
                  !is_srgb_profile(inflate_png_profile(src.read(c->data, c->size)));
    if (kind == "eXIf" || kind == "tEXt" || kind == "zTXt" || kind == "iTXt") f.metadata = true;
  }
  return f;
}

// The extended layout's flags say what it carries; the simple layouts carry nothing.
PixelFacts webp_facts(const ByteSource& src) {
  PixelFacts f;
  Blocks chunks(src, Layout::riff);
  const auto header = chunks.next();
  const std::string flag_byte =
      header && header->type() == "VP8X" ? src.read(header->data, 1) : std::string();
  if (flag_byte.empty()) return f;
  const auto flags = static_cast<unsigned char>(flag_byte[0]);
  // The profile chunk comes right after the header chunk.
  if (flags & 0x20) {
    const auto icc = chunks.next();
    f.profile = !icc || icc->type() != "ICCP" || icc->size > kMaxProfileBytes ||
                !is_srgb_profile(src.read(icc->data, icc->size));
  }
  f.metadata = flags & 0x0C;
  f.bands = flags & 0x10 ? 4 : 3;
  return f;
}

// The fields of "vipsheader -a" that matter here. It reads the header alone: a run this long is
// stuck.
PixelFacts header_facts(const fs::path& vips, const fs::path& file, std::stop_token cancel) {
  PixelFacts f;
  const auto header = vips::header_fields(
      vips, file, {.stop = std::move(cancel), .time_limit = std::chrono::seconds(60)});
  if (!header.succeeded) return f;
  const auto field = [&](std::string_view name) { return header.field(name); };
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

}  // namespace

PixelFacts read_pixel_facts(const fs::path& vips, const fs::path& file, std::stop_token cancel) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  const ByteSource src(in);
  const config::InputFormat format = sniff(src.read(0, 12));
  if (format == formats::jpeg) return jpeg_facts(src);
  if (format == formats::png) return png_facts(src);
  if (format == formats::webp) return webp_facts(src);
  // GIF is 8-bit and palette-based; vips reads no profile or metadata from it.
  if (format == formats::gif) return {};
  return header_facts(vips, file, std::move(cancel));
}

bool output_keeps_profile(const config::AppConfig& settings, std::string_view format,
                          std::string_view saver_help) {
  if (!config::writes_profile(format)) return false;
  const std::string keep = target_size::target_save_options(settings, format);
  // Builds before "keep" strip everything for "none", except that some savers write the
  // profile anyway; any other choice keeps the profile when it names it (what the save line
  // cannot leave out is taken out of the file afterwards).
  if (keep == "none" && vips::metadata_control(saver_help) == vips::MetadataControl::strip)
    return config::profile_without_keep(format);
  return kept_metadata(keep).icc;
}

std::optional<vips::Args> colour_step_args(const PixelFacts& facts,
                                           const config::AppConfig& settings,
                                           std::string_view format, std::string_view saver_help,
                                           const fs::path& in, const fs::path& out,
                                           bool all_frames) {
  const bool keeps_profile = output_keeps_profile(settings, format, saver_help);
  const bool holds_cmyk = keeps_profile && config::holds_cmyk(format);
  const int depth = config::output_depth(settings, format);
  if ((facts.profile && !keeps_profile) || (facts.cmyk && !holds_cmyk))
    return vips::build_icc_srgb_args(in, out, facts.high_depth ? depth : 8, all_frames);
  if (facts.linear_float) return vips::build_colourspace_args(in, out, "srgb", all_frames);
  // The other savers scale 16-bit samples themselves or keep them.
  if (facts.high_depth && depth == 8 && config::clips_16_bits(format))
    return vips::build_colourspace_args(in, out, facts.bands >= 3 ? "srgb" : "b-w", all_frames);
  return std::nullopt;
}

}  // namespace glimmerfold::infra::processor
