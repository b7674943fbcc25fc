/*
 * Turns a plan's text filters into a settings record. active_plan picks the plan, and apply_plan
 * copies the settings and overwrites the fields that a plan governs. Plain filters are read
 * through PlanReading, which logs a filter it has to pass over and falls back; the free
 * plan_filter functions do the lookup and conversion without a log. Dotted filters of
 * "convert-format" go another way: they are gathered by format prefix and decoded as JSON records
 * at the end.
 */
#include "infra/config/plan_settings.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "infra/config/cutout_model.hpp"
#include "infra/config/decoders.hpp"
#include "infra/config/encoder_options.hpp"
#include "infra/config/fields.hpp"
#include "infra/config/format_table.hpp"
#include "log.hpp"

namespace glimmerfold::infra::config {
namespace {

constexpr std::string_view kLogTarget = "glimmerfold_lib::infra::config";

// The first group of that name decides: if it lacks the filter, a later group with the same name
// is not searched. The result points into `groups` and lasts only as long as that vector is
// unchanged.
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

// The whole text must be the number, so "12px" and "" give nothing. An integer too large for 64
// bits gives nothing either, and read_plan_int then tries it as a double.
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
  // This test comes before the range test because from_chars also reports the end of a number that
  // is out of range: "1e999" goes on, "1e999x" is refused.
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
  constexpr auto lo = static_cast<double>(std::numeric_limits<std::int64_t>::min());
  // 2^63 - 1 has no exact double and rounds up to 2^63, so the test below must be >=; casting 2^63
  // itself would be undefined. NaN would pass both tests, so callers must exclude it first.
  constexpr auto hi = static_cast<double>(std::numeric_limits<std::int64_t>::max());
  if (value <= lo) return std::numeric_limits<std::int64_t>::min();
  if (value >= hi) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(value);
}

// An "int" filter's args: a decimal integer, else a decimal number toward zero, else nothing.
// "nan" is no number, so it reads as unusable like any other text.
std::optional<std::int64_t> read_plan_int(std::string_view args) {
  // Integers go first to keep digits a double would lose. "12.9" falls through to the double and
  // gives 12; "99999999999999999999" ends at the 64-bit maximum.
  if (auto i = read_int64(args)) return i;
  if (auto d = read_double(args); d && !std::isnan(*d)) return toward_zero_clamped(*d);
  return std::nullopt;
}

// Kept as a signed 64-bit value so that ranges are compared before anything is narrowed.
constexpr std::int64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// Any other type name, even a misspelt one, counts as text.
bool is_typed(std::string_view args_type) {
  return args_type == "int" || args_type == "bool" || args_type == "json";
}

// One plan's values as the mapping reads them; each value the plan holds but that cannot be used
// is logged once, so that a hand-edited plan that does less than it says can be traced.
class PlanReading {
 public:
  // Keeps a reference, so the plan must outlive the reading.
  explicit PlanReading(const Plan& plan) : plan_(plan) {}

  const std::vector<PlanGroup>& groups() const { return plan_.groups; }

  std::string text(std::string_view group, std::string_view filter,
                   std::string_view fallback) const {
    // The condition mirrors the one in plan_filter_text, and flag() does the same with
    // plan_filter_bool. Change them together, or the log will no longer match the value used. A
    // filter that is absent is not logged.
    if (const auto* f = find_filter(plan_.groups, group, filter); f && is_typed(f->args_type))
      passed_over(group, *f);
    return plan_filter_text(plan_.groups, group, filter, fallback);
  }

  bool flag(std::string_view group, std::string_view filter, bool fallback) const {
    if (const auto* f = find_filter(plan_.groups, group, filter); f && f->args_type != "bool")
      passed_over(group, *f);
    return plan_filter_bool(plan_.groups, group, filter, fallback);
  }

  // An "int" value that `usable` accepts, else `fallback`.
  template <class T>
  T number(std::string_view group, std::string_view filter, T fallback,
           const std::function<bool(std::int64_t)>& usable) const {
    const auto* f = find_filter(plan_.groups, group, filter);
    if (!f) return fallback;
    // `usable` sees the 64-bit value before the cast, so a gravity of 300 is refused and does not
    // wrap to 44.
    if (f->args_type == "int") {
      if (auto value = read_plan_int(f->args); value && usable(*value))
        return static_cast<T>(*value);
    }
    passed_over(group, *f);
    return fallback;
  }

  // Both ends of the range are included.
  template <class T>
  T number_in(std::string_view group, std::string_view filter, T fallback, std::int64_t lo,
              std::int64_t hi) const {
    return number<T>(group, filter, fallback, [&](std::int64_t v) { return v >= lo && v <= hi; });
  }

  void passed_over(std::string_view group, const PlanFilter& filter) const {
    log::get(kLogTarget)
        ->warn("plan '{}': {}/{} {} \"{}\" cannot be used; its default applies", plan_.name, group,
               filter.name, filter.args_type, filter.args);
  }

 private:
  const Plan& plan_;
};

// A per-format filter's value as JSON, by its argsType.
nlohmann::json format_filter_value(const PlanFilter& filter) {
  // Unlike read_plan_int, a fraction is kept: "0.5" becomes the number 0.5. An "int" text that is
  // no finite number falls through as a string, which leaves the verdict to the record's decoder.
  if (filter.args_type == "bool") return filter.args == "1";
  if (filter.args_type == "int") {
    if (auto i = read_int64(filter.args)) return *i;
    auto d = read_double(filter.args);
    if (d && std::isfinite(*d)) return *d;
  }
  return filter.args;
}

// One format's encoder fields as the plan gives them, and the filter each value came from.
struct FormatFields {
  // Both are keyed by the part of the filter name after the dot and must be filled together, since
  // apply_format looks up `from` for keys found in `values`. The pointers lead into the plan's own
  // filters.
  nlohmann::json values = nlohmann::json::object();
  std::map<std::string, const PlanFilter*> from;
};

// One format's fields decoded into its settings member. A field whose value the record
// cannot take is left out, so it alone takes the record's default.
template <class Record, class Decode>
void apply_format(const PlanReading& plan, const std::map<std::string, FormatFields>& collected,
                  std::string_view prefix, std::optional<Record>& field, Decode decode) {
  auto it = collected.find(std::string(prefix));
  // A format for which the plan holds no filter keeps what the settings snapshot had.
  if (it == collected.end()) return;
  const FormatFields& fields = it->second;
  // The usual case is one decode of the whole object. Only when that fails is each field tried
  // alone, to find and log the ones to drop.
  if (auto decoded = decode(fields.values)) {
    field = *decoded;
    return;
  }
  nlohmann::json usable = nlohmann::json::object();
  for (const auto& [key, value] : fields.values.items()) {
    if (decode(nlohmann::json{{key, value}})) {
      usable[key] = value;
    } else {
      plan.passed_over("convert-format", *fields.from.at(key));
    }
  }
  // Fields that pass singly may still be refused together; the format then takes a default record.
  field = decode(usable).value_or(Record{});
}

void apply_format_options(const PlanReading& plan, AppConfig& out) {
  const PlanGroup* group = nullptr;
  for (const auto& g : plan.groups()) {
    if (g.name == "convert-format") {
      group = &g;
      break;
    }
  }
  if (!group) return;
  std::map<std::string, FormatFields> collected;
  for (const auto& filter : group->filters) {
    auto dot = filter.name.find('.');
    // Skips plain names such as "target" and names with nothing after the dot. The split is at the
    // first dot, so "a.b.c" has prefix "a" and key "b.c".
    if (dot == std::string::npos || dot + 1 == filter.name.size()) continue;
    std::string prefix = filter.name.substr(0, dot);
    if (!is_plan_prefix(prefix)) continue;
    auto& fields = collected[prefix];
    const std::string key = filter.name.substr(dot + 1);
    // A repeated name overwrites the earlier value and its source, so here the last one wins,
    // whereas find_filter takes the first.
    fields.values[key] = format_filter_value(filter);
    fields.from[key] = &filter;
  }
  // `row.settings` is a pointer to the optional member of AppConfig that holds this format's
  // record, so each row decodes into its own field.
  for_each_output_format([&](const auto& row) {
    using Record = typename std::remove_cvref_t<decltype(row)>::Record;
    apply_format(plan, collected, row.plan_prefix, out.*row.settings,
                 infra::json::decode_record_from_value<Record>);
  });
}

}  // namespace

std::string plan_filter_text(const std::vector<PlanGroup>& groups, std::string_view group,
                             std::string_view filter, std::string_view fallback) {
  const auto* f = find_filter(groups, group, filter);
  if (!f || is_typed(f->args_type)) return std::string(fallback);
  return f->args;
}

std::int64_t plan_filter_int(const std::vector<PlanGroup>& groups, std::string_view group,
                             std::string_view filter, std::int64_t fallback) {
  // No range is checked here; a caller that narrows the result has to do that itself.
  const auto* f = find_filter(groups, group, filter);
  if (!f || f->args_type != "int") return fallback;
  return read_plan_int(f->args).value_or(fallback);
}

bool plan_filter_bool(const std::vector<PlanGroup>& groups, std::string_view group,
                      std::string_view filter, bool fallback) {
  const auto* f = find_filter(groups, group, filter);
  if (!f || f->args_type != "bool") return fallback;
  // Once the type is "bool", any text but "1" is false, and `fallback` plays no part.
  return f->args == "1";
}

std::expected<std::vector<SizeSpec>, std::string> parse_size_list_json(std::string_view text) {
  // Parsing runs with exceptions off, so bad syntax comes back as a discarded value.
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::unexpected(std::string("invalid size list JSON"));
  if (!value.is_array()) return std::unexpected(std::string("size list is not an array"));
  std::vector<SizeSpec> sizes;
  for (const auto& element : value) {
    auto spec = infra::json::decode_record_from_value<SizeSpec>(element);
    // One bad element refuses the whole list, so a caller never gets part of it. An empty array is
    // valid and gives no sizes.
    if (!spec) return std::unexpected(spec.error());
    sizes.push_back(*spec);
  }
  return sizes;
}

AppConfig apply_plan(const AppConfig& snapshot, const Plan& plan) {
  const PlanReading read(plan);
  // A value the plan lacks, or cannot use, takes the settings field's own default.
  const auto fallback = [](auto member) { return json::missing_value_of(member); };
  // Starting from a copy lets fields that no plan governs, among them the plan list, pass through
  // unchanged.
  AppConfig out = snapshot;
  out.target = read.text("convert-format", "target", fallback(&AppConfig::target));
  out.convert_enable = read.flag("convert-format", "enable", fallback(&AppConfig::convert_enable));
  out.svg_dpi = read.number_in<std::uint32_t>("convert-format", "svgDPI",
                                              fallback(&AppConfig::svg_dpi), 0, kU32Max);
  out.pdf_preset = read.text("convert-format", "pdfPreset", fallback(&AppConfig::pdf_preset));
  out.prefix = read.text("save-as", "prefix", fallback(&AppConfig::prefix));
  out.suffix = read.text("save-as", "suffix", fallback(&AppConfig::suffix));
  out.overwrite_target =
      read.flag("save-as", "overwritetarget", fallback(&AppConfig::overwrite_target));
  // The exception to the fallback rule: a missing or empty folder keeps the one in the snapshot.
  if (auto dir = read.text("save-as", "outDir", ""); !dir.empty()) out.default_out_dir = dir;
  // Cleared before the lookup, so a plan without a usable list yields no extra sizes and the
  // snapshot's do not leak in.
  out.sizes.clear();
  if (const auto* f = find_filter(plan.groups, "generate-size", "sizes")) {
    auto sizes = parse_size_list_json(f->args);
    if (f->args_type == "json" && sizes) {
      out.sizes = std::move(*sizes);
    } else {
      read.passed_over("generate-size", *f);
    }
  }
  out.high_quality_resize =
      read.flag("generate-size", "highQuality", fallback(&AppConfig::high_quality_resize));

  // Both records are built at their field tables' defaults.
  const WatermarkConfig wm0;
  // Built anew and assigned whole, as is the target size below, so nothing of the snapshot's
  // record remains.
  WatermarkConfig wm;
  wm.enable = read.flag("watermark", "enable", wm0.enable);
  wm.type = read.text("watermark", "type", wm0.type);
  wm.image_path = read.text("watermark", "imagePath", wm0.image_path);
  wm.gravity = read.number_in<std::uint8_t>("watermark", "gravity", wm0.gravity, 0, 255);
  wm.margin = read.number_in<std::uint32_t>("watermark", "margin", wm0.margin, 0, kU32Max);
  wm.scale = read.number_in<std::uint32_t>("watermark", "scale", wm0.scale, 0, kU32Max);
  wm.opacity = read.number_in<std::uint32_t>("watermark", "opacity", wm0.opacity, 0, kU32Max);
  out.watermark = wm;

  const TargetSizeConfig ts0;
  TargetSizeConfig ts;
  ts.enabled = read.flag("target-size", "enabled", ts0.enabled);
  // Only negatives are refused. number_in is not needed, as every value that read_plan_int can
  // return fits below the unsigned 64-bit limit.
  ts.bytes = read.number<std::uint64_t>("target-size", "bytes", ts0.bytes,
                                        [](std::int64_t v) { return v >= 0; });
  ts.allow_quality = read.flag("target-size", "allow_quality", ts0.allow_quality);
  ts.allow_strip_metadata =
      read.flag("target-size", "allow_strip_metadata", ts0.allow_strip_metadata);
  ts.allow_downscale = read.flag("target-size", "allow_downscale", ts0.allow_downscale);
  ts.allow_reduce_frames = read.flag("target-size", "allow_reduce_frames", ts0.allow_reduce_frames);
  out.target_size = ts;

  // 0 is "off"; only 2 and 4 are factors the upscaler has.
  out.upscale_scale =
      read.number<std::uint32_t>("upscale", "scale", fallback(&AppConfig::upscale_scale),
                                 [](std::int64_t v) { return v == 0 || v == 2 || v == 4; });
  out.cutout_enable = read.flag("cutout", "enable", fallback(&AppConfig::cutout_enable));
  // Normalising comes after the fallback, so a default model name passes through it too.
  out.cutout_model =
      normalize_cutout_model(read.text("cutout", "model", fallback(&AppConfig::cutout_model)));

  apply_format_options(read, out);
  return out;
}

// The first enabled plan wins if several are; with none enabled, the first in the list serves. The
// pointer leads into `plans`, and is null only for an empty list.
const Plan* active_plan(const std::vector<Plan>& plans) {
  if (plans.empty()) return nullptr;
  auto enabled = std::ranges::find_if(plans, &Plan::enable);
  return enabled != plans.end() ? &*enabled : &plans.front();
}

AppConfig apply_active_plan(const AppConfig& settings) {
  const Plan* plan = active_plan(settings.plans);
  // Without a plan the settings come back as they are, not reset to defaults.
  return plan ? apply_plan(settings, *plan) : settings;
}

}  // namespace glimmerfold::infra::config
