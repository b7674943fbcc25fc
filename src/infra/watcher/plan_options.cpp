#include "infra/watcher/plan_options.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "infra/config/decoders.hpp"
#include "infra/config/encoder_options.hpp"
#include "infra/config/format_table.hpp"
#include "infra/vision/engine_args.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::watcher {
namespace {

using config::PlanFilter;
using config::PlanGroup;

const PlanFilter* find_filter(const std::vector<PlanGroup>& groups, std::string_view group,
                              std::string_view filter) {
  for (const auto& g : groups) {
    if (g.name != group) continue;
    for (const auto& f : g.filters) {
      if (f.name == filter) return &f;
    }
    return nullptr;
  }
  return nullptr;
}

// from_chars refuses a leading "+", which the plans may carry.
std::string_view without_plus(std::string_view text) {
  return text.starts_with('+') ? text.substr(1) : text;
}

std::optional<std::int64_t> read_int64(std::string_view text) {
  text = without_plus(text);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> read_double(std::string_view text) {
  text = without_plus(text);
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || end != text.data() + text.size()) return std::nullopt;
  // Out-of-range numbers still read as a decimal number: they clamp.
  if (ec == std::errc::result_out_of_range) {
    return text.starts_with('-') ? -std::numeric_limits<double>::infinity()
                                 : std::numeric_limits<double>::infinity();
  }
  if (ec != std::errc()) return std::nullopt;
  return value;
}

std::int64_t toward_zero_clamped(double value) {
  if (std::isnan(value)) return 0;
  constexpr auto lo = static_cast<double>(std::numeric_limits<std::int64_t>::min());
  constexpr auto hi = static_cast<double>(std::numeric_limits<std::int64_t>::max());
  if (value <= lo) return std::numeric_limits<std::int64_t>::min();
  if (value >= hi) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(value);
}

template <class T>
T in_range_or(std::int64_t value, std::int64_t lo, std::int64_t hi, T fallback) {
  return value >= lo && value <= hi ? static_cast<T>(value) : fallback;
}

constexpr std::int64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// A per-format filter's value as JSON, by its argsType.
nlohmann::json format_filter_value(const PlanFilter& filter) {
  if (filter.args_type == "bool") return filter.args == "1";
  if (filter.args_type == "int") {
    if (auto i = read_int64(filter.args)) return *i;
    auto d = read_double(filter.args);
    if (d && std::isfinite(*d)) return *d;
  }
  return filter.args;
}

// Each format's prefix, its settings field and its decoder; a failed decoding gives the default.
template <class Record, class Decode>
void apply_format(const std::map<std::string, nlohmann::json>& collected, std::string_view prefix,
                  std::optional<Record>& field, Decode decode) {
  auto it = collected.find(std::string(prefix));
  if (it == collected.end()) return;
  auto decoded = decode(it->second);
  field = decoded ? *decoded : Record{};
}

void apply_format_options(const std::vector<PlanGroup>& groups, config::AppConfig& out) {
  const PlanGroup* group = nullptr;
  for (const auto& g : groups) {
    if (g.name == "convert-format") {
      group = &g;
      break;
    }
  }
  if (!group) return;
  static constexpr std::string_view kPrefixes[] = {"jpgOption",  "pngOption", "webpOption",
                                                   "avifOption", "gifOption", "heifOption",
                                                   "jp2kOption", "jxlOption", "tiffOption"};
  std::map<std::string, nlohmann::json> collected;
  for (const auto& filter : group->filters) {
    auto dot = filter.name.find('.');
    if (dot == std::string::npos || dot + 1 == filter.name.size()) continue;
    std::string prefix = filter.name.substr(0, dot);
    if (std::ranges::find(kPrefixes, prefix) == std::end(kPrefixes)) continue;
    auto& object = collected[prefix];
    if (!object.is_object()) object = nlohmann::json::object();
    object[filter.name.substr(dot + 1)] = format_filter_value(filter);
  }
  namespace c = config;
  apply_format(collected, "jpgOption", out.jpg_option,
               infra::json::decode_record_from_value<c::JpgOption>);
  apply_format(collected, "pngOption", out.png_option,
               infra::json::decode_record_from_value<c::PngOption>);
  apply_format(collected, "webpOption", out.webp_option,
               infra::json::decode_record_from_value<c::WebpOption>);
  apply_format(collected, "avifOption", out.avif_option,
               infra::json::decode_record_from_value<c::AvifOption>);
  apply_format(collected, "gifOption", out.gif_option,
               infra::json::decode_record_from_value<c::GifOption>);
  apply_format(collected, "heifOption", out.heif_option,
               infra::json::decode_record_from_value<c::HeifOption>);
  apply_format(collected, "jp2kOption", out.jp2k_option,
               infra::json::decode_record_from_value<c::Jp2kOption>);
  apply_format(collected, "jxlOption", out.jxl_option,
               infra::json::decode_record_from_value<c::JxlOption>);
  apply_format(collected, "tiffOption", out.tiff_option,
               infra::json::decode_record_from_value<c::TiffOption>);
}

}  // namespace

std::string plan_filter_text(const std::vector<PlanGroup>& groups, std::string_view group,
                             std::string_view filter, std::string_view fallback) {
  const auto* f = find_filter(groups, group, filter);
  if (!f || f->args_type == "int" || f->args_type == "bool" || f->args_type == "json") {
    return std::string(fallback);
  }
  return f->args;
}

std::int64_t plan_filter_int(const std::vector<PlanGroup>& groups, std::string_view group,
                             std::string_view filter, std::int64_t fallback) {
  const auto* f = find_filter(groups, group, filter);
  if (!f || f->args_type != "int") return fallback;
  if (auto i = read_int64(f->args)) return *i;
  if (auto d = read_double(f->args)) return toward_zero_clamped(*d);
  return fallback;
}

bool plan_filter_bool(const std::vector<PlanGroup>& groups, std::string_view group,
                      std::string_view filter, bool fallback) {
  const auto* f = find_filter(groups, group, filter);
  if (!f || f->args_type != "bool") return fallback;
  return f->args == "1";
}

std::expected<std::vector<config::SizeSpec>, std::string> parse_size_list_json(
    std::string_view text) {
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::unexpected(std::string("invalid size list JSON"));
  if (!value.is_array()) return std::unexpected(std::string("size list is not an array"));
  std::vector<config::SizeSpec> sizes;
  for (const auto& element : value) {
    auto spec = infra::json::decode_record_from_value<config::SizeSpec>(element);
    if (!spec) return std::unexpected(spec.error());
    sizes.push_back(*spec);
  }
  return sizes;
}

std::string mime_for_extension(std::string_view extension) {
  const std::string lower = platform::ascii_lower(extension);
  if (auto mime = config::mime_of_extension(lower)) return std::string(*mime);
  return "image/" + lower;
}

config::AppConfig build_watch_job_options(const config::AppConfig& snapshot,
                                          const config::Plan& plan) {
  const auto& g = plan.groups;
  config::AppConfig out = snapshot;
  out.target = plan_filter_text(g, "convert-format", "target", "originType");
  out.convert_enable = plan_filter_bool(g, "convert-format", "enable", true);
  out.svg_dpi = in_range_or<std::uint32_t>(plan_filter_int(g, "convert-format", "svgDPI", 144), 0,
                                           kU32Max, 144);
  out.pdf_preset = plan_filter_text(g, "convert-format", "pdfPreset", "ebook");
  out.prefix = plan_filter_text(g, "save-as", "prefix", "");
  out.suffix = plan_filter_text(g, "save-as", "suffix", "");
  out.overwrite_target = plan_filter_bool(g, "save-as", "overwritetarget", false);
  if (auto dir = plan_filter_text(g, "save-as", "outDir", ""); !dir.empty()) {
    out.default_out_dir = dir;
  }
  out.sizes.clear();
  if (const auto* f = find_filter(g, "generate-size", "sizes"); f && f->args_type == "json") {
    out.sizes = parse_size_list_json(f->args).value_or(std::vector<config::SizeSpec>{});
  }
  out.high_quality_resize = plan_filter_bool(g, "generate-size", "highQuality", true);

  config::WatermarkConfig wm;
  wm.enable = plan_filter_bool(g, "watermark", "enable", false);
  wm.type = plan_filter_text(g, "watermark", "type", "image");
  wm.image_path = plan_filter_text(g, "watermark", "imagePath", "");
  wm.gravity = in_range_or<std::uint8_t>(plan_filter_int(g, "watermark", "gravity", 8), 0, 255, 8);
  wm.margin =
      in_range_or<std::uint32_t>(plan_filter_int(g, "watermark", "margin", 20), 0, kU32Max, 20);
  wm.scale =
      in_range_or<std::uint32_t>(plan_filter_int(g, "watermark", "scale", 20), 0, kU32Max, 20);
  wm.opacity =
      in_range_or<std::uint32_t>(plan_filter_int(g, "watermark", "opacity", 100), 0, kU32Max, 100);
  out.watermark = wm;

  config::TargetSizeConfig ts;
  ts.enabled = plan_filter_bool(g, "target-size", "enabled", false);
  auto bytes = plan_filter_int(g, "target-size", "bytes", 204800);
  ts.bytes = bytes < 0 ? 204800 : static_cast<std::uint64_t>(bytes);
  ts.allow_quality = plan_filter_bool(g, "target-size", "allow_quality", true);
  ts.allow_strip_metadata = plan_filter_bool(g, "target-size", "allow_strip_metadata", true);
  ts.allow_downscale = plan_filter_bool(g, "target-size", "allow_downscale", false);
  ts.allow_reduce_frames = plan_filter_bool(g, "target-size", "allow_reduce_frames", false);
  out.target_size = ts;

  auto scale = plan_filter_int(g, "upscale", "scale", 0);
  out.upscale_scale = scale == 2 || scale == 4 ? static_cast<std::uint32_t>(scale) : 0;
  out.cutout_enable = plan_filter_bool(g, "cutout", "enable", false);
  out.cutout_model =
      vision::normalize_cutout_model(plan_filter_text(g, "cutout", "model", "birefnet_lite"));

  apply_format_options(g, out);
  return out;
}

}  // namespace glimmerfold::infra::watcher
