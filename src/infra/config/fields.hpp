#pragma once
// The one declaration of every settings record's fields: key as written, member, kind, missing-
// key value, fresh value where it differs, alias and how an absent optional is written. The
// writers (record_writer.hpp), the text reader, the value decoders and the plan builders all
// read these tables instead of repeating them.
//
// Use:
//   RecordInfo<R>::kName            "SizeSpec" (error texts say "struct " + name)
//   RecordInfo<R>::kFields          std::tuple of Field<R, M>, in declared order
//   for_each_field<R>(f)            f(field) for every field, in order
//   visit_field<R>(i, f)            f(field i), i < field_count<R>
//   match_key<R>(key)               position of the field a key (or alias) names, or nullopt
//   fill_missing_values(r)          every field of r at its missing-key value
//   fill_fresh_values(r)            every field of r at its fresh value
//   missing_value_of(&R::m)         the missing-key value of one member
//   Field::kind, Field::kNullable   kind of the value (optional stripped), whether null reads
//   expected_text<M>()              "a boolean", "u16", "a sequence", "struct Plan", ...

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "infra/config/app_config.hpp"
#include "infra/config/builtin_plans.hpp"
#include "infra/config/encoder_options.hpp"
#include "infra/config/locale.hpp"
#include "infra/config/plan.hpp"
#include "infra/config/records.hpp"

namespace glimmerfold::infra::config {

// Specialised below for every settings record: kName and kFields.
template <class R>
struct RecordInfo;

template <class T>
concept SettingsRecord = requires {
  RecordInfo<T>::kName;
  RecordInfo<T>::kFields;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
  using value_type = T;
};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {
  using value_type = T;
};

// The value kind of a member; std::optional is stripped (see Field::kNullable).
enum class FieldKind { kFlag, kText, kU8, kU16, kU32, kI32, kU64, kF64, kRecord, kList };

template <class M>
constexpr FieldKind kind_of() {
  if constexpr (IsOptional<M>::value) {
    return kind_of<typename IsOptional<M>::value_type>();
  } else if constexpr (std::is_same_v<M, bool>) {
    return FieldKind::kFlag;
  } else if constexpr (std::is_same_v<M, std::string>) {
    return FieldKind::kText;
  } else if constexpr (std::is_same_v<M, std::uint8_t>) {
    return FieldKind::kU8;
  } else if constexpr (std::is_same_v<M, std::uint16_t>) {
    return FieldKind::kU16;
  } else if constexpr (std::is_same_v<M, std::uint32_t>) {
    return FieldKind::kU32;
  } else if constexpr (std::is_same_v<M, std::int32_t>) {
    return FieldKind::kI32;
  } else if constexpr (std::is_same_v<M, std::uint64_t>) {
    return FieldKind::kU64;
  } else if constexpr (std::is_same_v<M, double>) {
    return FieldKind::kF64;
  } else if constexpr (IsVector<M>::value) {
    return FieldKind::kList;
  } else {
    static_assert(SettingsRecord<M>, "member of no settings kind");
    return FieldKind::kRecord;
  }
}

// The expected part of an "invalid type"/"invalid value" message for a value of type M
// (optional stripped).
template <class M>
std::string expected_text() {
  if constexpr (IsOptional<M>::value) {
    return expected_text<typename IsOptional<M>::value_type>();
  } else {
    constexpr FieldKind kind = kind_of<M>();
    switch (kind) {
      case FieldKind::kFlag:
        return "a boolean";
      case FieldKind::kText:
        return "a string";
      case FieldKind::kU8:
        return "u8";
      case FieldKind::kU16:
        return "u16";
      case FieldKind::kU32:
        return "u32";
      case FieldKind::kI32:
        return "i32";
      case FieldKind::kU64:
        return "u64";
      case FieldKind::kF64:
        return "f64";
      case FieldKind::kList:
        return "a sequence";
      case FieldKind::kRecord:
        break;
    }
    if constexpr (kind == FieldKind::kRecord) {
      return "struct " + std::string(RecordInfo<M>::kName);
    } else {
      return {};
    }
  }
}

// A field's default: a constant for numbers, flags and texts, or a function that computes it
// (for instance the detected language); when neither is given, the value-initialised M
// (empty text or list, absent optional, a nested record's own defaults).
template <class M>
struct FieldDefault {
  constexpr FieldDefault() = default;
  constexpr FieldDefault(M (*make_fn)()) : make(make_fn) {}
  M get() const { return make ? make() : M{}; }
  M (*make)() = nullptr;
};

template <class M>
requires std::is_arithmetic_v<M>
struct FieldDefault<M> {
  constexpr FieldDefault() = default;
  template <class V>
  requires std::is_arithmetic_v<V>
  constexpr FieldDefault(V v) : value(static_cast<M>(v)) {}
  M get() const { return value; }
  M value{};
};

template <>
struct FieldDefault<std::string> {
  constexpr FieldDefault() = default;
  constexpr FieldDefault(const char* literal) : text(literal) {}
  constexpr FieldDefault(std::string (*make_fn)()) : make(make_fn) {}
  std::string get() const { return make ? make() : std::string(text); }
  std::string_view text{};
  std::string (*make)() = nullptr;
};

// How an absent optional member is written: as null (the settings record, allowedTools) or not
// at all (the sides of a SizeSpec).
enum class WhenAbsent { kWriteNull, kOmitKey };

template <class R, class M>
struct Field {
  using Record = R;
  using Member = M;
  static constexpr FieldKind kind = kind_of<M>();
  static constexpr bool kNullable = IsOptional<M>::value;

  std::string_view key;
  M R::*member;
  FieldDefault<M> missing{};
  FieldDefault<M> fresh{};
  bool fresh_differs = false;
  std::string_view alias{};  // a second key read as this field; never written
  WhenAbsent when_absent = WhenAbsent::kWriteNull;

  // The value of this field in a freshly built record, where it differs from `missing`.
  constexpr Field with_fresh(FieldDefault<M> value) const {
    Field copy = *this;
    copy.fresh = value;
    copy.fresh_differs = true;
    return copy;
  }
  constexpr Field with_alias(std::string_view second_key) const {
    Field copy = *this;
    copy.alias = second_key;
    return copy;
  }
  constexpr Field omitted_when_absent() const {
    Field copy = *this;
    copy.when_absent = WhenAbsent::kOmitKey;
    return copy;
  }

  constexpr bool matches(std::string_view k) const {
    return k == key || (!alias.empty() && k == alias);
  }
  M missing_value() const { return missing.get(); }
  M fresh_value() const { return fresh_differs ? fresh.get() : missing.get(); }
  M& of(R& record) const { return record.*member; }
  const M& of(const R& record) const { return record.*member; }
};

template <class R, class M>
constexpr Field<R, M> field(std::string_view key, M R::*member,
                            std::type_identity_t<FieldDefault<M>> missing = {}) {
  return Field<R, M>{key, member, missing};
}

// A present record at its defaults: the fresh value of the settings' encoder members.
template <class R>
std::optional<R> present_default() {
  return R{};
}

// ---------------------------------------------------------------------------------------------
// Plan, size and watch-folder records.

template <>
struct RecordInfo<SizeSpec> {
  static constexpr std::string_view kName = "SizeSpec";
  static constexpr std::tuple kFields{
      field("width", &SizeSpec::width).omitted_when_absent(),
      field("height", &SizeSpec::height).omitted_when_absent(),
      field("strategy", &SizeSpec::strategy, 0),
  };
};

template <>
struct RecordInfo<WatchFolder> {
  static constexpr std::string_view kName = "WatchFolder";
  static constexpr std::tuple kFields{
      field("enable", &WatchFolder::enable, false),
      field("dir", &WatchFolder::dir),
      field("plan_name", &WatchFolder::plan_name),
  };
};

template <>
struct RecordInfo<PlanFilter> {
  static constexpr std::string_view kName = "PlanFilter";
  static constexpr std::tuple kFields{
      field("name", &PlanFilter::name),
      field("argsType", &PlanFilter::args_type),
      field("args", &PlanFilter::args),
  };
};

template <>
struct RecordInfo<PlanGroup> {
  static constexpr std::string_view kName = "PlanGroup";
  static constexpr std::tuple kFields{
      field("enable", &PlanGroup::enable, false),
      field("name", &PlanGroup::name),
      field("filters", &PlanGroup::filters),
  };
};

template <>
struct RecordInfo<Plan> {
  static constexpr std::string_view kName = "Plan";
  static constexpr std::tuple kFields{
      field("isDefault", &Plan::is_default, false),
      field("enable", &Plan::enable, false),
      field("id", &Plan::id),
      field("name", &Plan::name),
      field("version", &Plan::version),
      field("groups", &Plan::groups),
  };
};

// ---------------------------------------------------------------------------------------------
// Theme, agent-server, watermark and target-size records.

template <>
struct RecordInfo<UiThemeConfig> {
  static constexpr std::string_view kName = "UiThemeConfig";
  static constexpr std::tuple kFields{
      field("theme", &UiThemeConfig::theme, "dark"),
  };
};

template <>
struct RecordInfo<McpConfig> {
  static constexpr std::string_view kName = "McpConfig";
  static constexpr std::tuple kFields{
      field("enabled", &McpConfig::enabled, false),
      field("port", &McpConfig::port, 18788),
      field("token", &McpConfig::token),
      field("allowedTools", &McpConfig::allowed_tools),
  };
};

template <>
struct RecordInfo<WatermarkConfig> {
  static constexpr std::string_view kName = "WatermarkConfig";
  static constexpr std::tuple kFields{
      field("enable", &WatermarkConfig::enable, false),
      field("type", &WatermarkConfig::type, "image"),
      field("image_path", &WatermarkConfig::image_path),
      field("gravity", &WatermarkConfig::gravity, 8),
      field("margin", &WatermarkConfig::margin, 20),
      field("scale", &WatermarkConfig::scale, 20),
      field("opacity", &WatermarkConfig::opacity, 100),
  };
};

template <>
struct RecordInfo<TargetSizeConfig> {
  static constexpr std::string_view kName = "TargetSizeConfig";
  static constexpr std::tuple kFields{
      field("enabled", &TargetSizeConfig::enabled, false),
      field("bytes", &TargetSizeConfig::bytes, 204800),
      field("allow_quality", &TargetSizeConfig::allow_quality, true),
      field("allow_strip_metadata", &TargetSizeConfig::allow_strip_metadata, true),
      field("allow_downscale", &TargetSizeConfig::allow_downscale, false),
      field("allow_reduce_frames", &TargetSizeConfig::allow_reduce_frames, false),
  };
};

// ---------------------------------------------------------------------------------------------
// Encoder option records. A default is also the missing-key value of its field.

template <>
struct RecordInfo<JpgOption> {
  static constexpr std::string_view kName = "JpgOption";
  static constexpr std::tuple kFields{
      field("q", &JpgOption::q, 75),
      field("interlace", &JpgOption::interlace, false),
      field("optimize_coding", &JpgOption::optimize_coding, true),
      field("trellis_quant", &JpgOption::trellis_quant, false),
      field("overshoot_deringing", &JpgOption::overshoot_deringing, false),
      field("optimize_scans", &JpgOption::optimize_scans, false),
      field("quant_table", &JpgOption::quant_table, 3),
      field("restart_interval", &JpgOption::restart_interval, 16),
      field("subsample_mode", &JpgOption::subsample_mode, "off"),
      field("keep", &JpgOption::keep, "none"),
  };
};

template <>
struct RecordInfo<PngOption> {
  static constexpr std::string_view kName = "PngOption";
  static constexpr std::tuple kFields{
      field("compression", &PngOption::compression, 9),
      field("interlace", &PngOption::interlace, false),
      field("filter", &PngOption::filter, "none"),
      field("palette", &PngOption::palette, true),
      field("q", &PngOption::q, 75),
      field("dither", &PngOption::dither, 1.0),
      field("bitdepth", &PngOption::bitdepth, 8),
      field("effort", &PngOption::effort, 7),
      field("keep", &PngOption::keep, "none"),
  };
};

template <>
struct RecordInfo<WebpOption> {
  static constexpr std::string_view kName = "WebpOption";
  static constexpr std::tuple kFields{
      field("q", &WebpOption::q, 80),
      field("alpha_q", &WebpOption::alpha_q, 100),
      field("lossless", &WebpOption::lossless, false),
      field("near_lossless", &WebpOption::near_lossless, false),
      field("smart_subsample", &WebpOption::smart_subsample, true),
      field("preset", &WebpOption::preset),
      field("effort", &WebpOption::effort, 4),
      field("min_size", &WebpOption::min_size, true),
      field("mixed", &WebpOption::mixed, true),
      field("kmin", &WebpOption::kmin, 0),
      field("kmax", &WebpOption::kmax, 0),
      field("keep", &WebpOption::keep, "none"),
  };
};

template <>
struct RecordInfo<AvifOption> {
  static constexpr std::string_view kName = "AvifOption";
  static constexpr std::tuple kFields{
      field("q", &AvifOption::q, 40),
      field("bitdepth", &AvifOption::bitdepth, 8),
      field("lossless", &AvifOption::lossless, false),
      field("compression", &AvifOption::compression),
      field("effort", &AvifOption::effort, 4),
      field("subsample_mode", &AvifOption::subsample_mode, "off"),
      field("encoder", &AvifOption::encoder),
      field("keep", &AvifOption::keep, "none"),
  };
};

// Same keys, kinds and order as AvifOption (they share match_avif_heif_option_key).
template <>
struct RecordInfo<HeifOption> {
  static constexpr std::string_view kName = "HeifOption";
  static constexpr std::tuple kFields{
      field("q", &HeifOption::q, 40),
      field("bitdepth", &HeifOption::bitdepth, 8),
      field("lossless", &HeifOption::lossless, false),
      field("compression", &HeifOption::compression, "hevc"),
      field("effort", &HeifOption::effort, 4),
      field("subsample_mode", &HeifOption::subsample_mode, "off"),
      field("encoder", &HeifOption::encoder, "auto"),
      field("keep", &HeifOption::keep, "none"),
  };
};

template <>
struct RecordInfo<GifOption> {
  static constexpr std::string_view kName = "GifOption";
  static constexpr std::tuple kFields{
      field("dither", &GifOption::dither, 1),
      field("effort", &GifOption::effort, 7),
      field("bitdepth", &GifOption::bitdepth, 6),
      field("interframe_maxerror", &GifOption::interframe_maxerror, 32.0)
          .with_alias("interframe-maxerror"),
      field("reuse", &GifOption::reuse, true),
      field("interpalette_maxerror", &GifOption::interpalette_maxerror, 32.0)
          .with_alias("interpalette-maxerror"),
      field("interlace", &GifOption::interlace, false),
      field("keep", &GifOption::keep, "none"),
  };
};

template <>
struct RecordInfo<Jp2kOption> {
  static constexpr std::string_view kName = "Jp2kOption";
  static constexpr std::tuple kFields{
      field("tile_width", &Jp2kOption::tile_width, 256),
      field("tile_height", &Jp2kOption::tile_height, 256),
      field("lossless", &Jp2kOption::lossless, false),
      field("q", &Jp2kOption::q, 75),
      field("subsample_mode", &Jp2kOption::subsample_mode, "off"),
      field("keep", &Jp2kOption::keep, "none"),
  };
};

template <>
struct RecordInfo<JxlOption> {
  static constexpr std::string_view kName = "JxlOption";
  static constexpr std::tuple kFields{
      field("q", &JxlOption::q, 75),
      field("tier", &JxlOption::tier, 2),
      field("distance", &JxlOption::distance, 2.0),
      field("effort", &JxlOption::effort, 9),
      field("lossless", &JxlOption::lossless, false),
      field("keep", &JxlOption::keep, "none"),
  };
};

template <>
struct RecordInfo<TiffOption> {
  static constexpr std::string_view kName = "TiffOption";
  static constexpr std::tuple kFields{
      field("compression", &TiffOption::compression),
      field("q", &TiffOption::q, 80),
      field("predictor", &TiffOption::predictor),
      field("tile", &TiffOption::tile, false),
      field("tile_width", &TiffOption::tile_width, 256),
      field("tile_height", &TiffOption::tile_height, 256),
      field("pyramid", &TiffOption::pyramid, false),
      field("miniswhite", &TiffOption::miniswhite, false),
      field("bitdepth", &TiffOption::bitdepth, 8),
      field("resunit", &TiffOption::resunit),
      field("xres", &TiffOption::xres, 1.0),
      field("yres", &TiffOption::yres, 1.0),
      field("bigtiff", &TiffOption::bigtiff, false),
      field("properties", &TiffOption::properties, false),
      field("region_shrink", &TiffOption::region_shrink),
      field("level", &TiffOption::level, 0),
      field("lossless", &TiffOption::lossless, false),
      field("depth", &TiffOption::depth),
      field("subifd", &TiffOption::subifd, false),
      field("premultiply", &TiffOption::premultiply, false),
      field("keep", &TiffOption::keep),  // empty, unlike every other format
  };
};

// ---------------------------------------------------------------------------------------------
// The settings record. Fresh and missing-key values differ for onboarding_completed and the
// nine encoder records.

template <>
struct RecordInfo<AppConfig> {
  static constexpr std::string_view kName = "AppConfig";
  static constexpr std::tuple kFields{
      field("version", &AppConfig::version, 3),
      field("language", &AppConfig::language, &detect_system_language),
      field("ui_theme", &AppConfig::ui_theme),
      field("autostart", &AppConfig::autostart, false),
      field("start_minimized", &AppConfig::start_minimized, false),
      field("mcp", &AppConfig::mcp),
      field("libvips_cmd_path", &AppConfig::libvips_cmd_path),
      field("onboarding_completed", &AppConfig::onboarding_completed, true).with_fresh(false),
      field("default_out_dir", &AppConfig::default_out_dir),
      field("overwrite_target", &AppConfig::overwrite_target, false),
      field("target", &AppConfig::target, "originType"),
      field("convert_enable", &AppConfig::convert_enable, true),
      field("prefix", &AppConfig::prefix),
      field("suffix", &AppConfig::suffix),
      field("sizes", &AppConfig::sizes),
      field("high_quality_resize", &AppConfig::high_quality_resize, true),
      field("svg_dpi", &AppConfig::svg_dpi, 144),
      field("ghostscript_cmd_path", &AppConfig::ghostscript_cmd_path),
      field("pdf_preset", &AppConfig::pdf_preset, "ebook"),
      field("realesrgan_cmd_path", &AppConfig::realesrgan_cmd_path),
      field("upscale_scale", &AppConfig::upscale_scale, 0),
      field("infer_cmd_path", &AppConfig::infer_cmd_path),
      field("cutout_enable", &AppConfig::cutout_enable, false),
      field("cutout_model", &AppConfig::cutout_model, "birefnet_lite"),
      field("watermark", &AppConfig::watermark),
      field("target_size", &AppConfig::target_size),
      field("watch_folders", &AppConfig::watch_folders),
      field("home_dir_filter", &AppConfig::home_dir_filter),
      field("plans", &AppConfig::plans, &build_builtin_plans),
      field("jpg_option", &AppConfig::jpg_option).with_fresh(&present_default<JpgOption>),
      field("png_option", &AppConfig::png_option).with_fresh(&present_default<PngOption>),
      field("webp_option", &AppConfig::webp_option).with_fresh(&present_default<WebpOption>),
      field("avif_option", &AppConfig::avif_option).with_fresh(&present_default<AvifOption>),
      field("gif_option", &AppConfig::gif_option).with_fresh(&present_default<GifOption>),
      field("heif_option", &AppConfig::heif_option).with_fresh(&present_default<HeifOption>),
      field("jp2k_option", &AppConfig::jp2k_option).with_fresh(&present_default<Jp2kOption>),
      field("jxl_option", &AppConfig::jxl_option).with_fresh(&present_default<JxlOption>),
      field("tiff_option", &AppConfig::tiff_option).with_fresh(&present_default<TiffOption>),
  };
};

// ---------------------------------------------------------------------------------------------
// Walking a table.

template <SettingsRecord R>
inline constexpr std::size_t field_count = std::tuple_size_v<decltype(RecordInfo<R>::kFields)>;

template <SettingsRecord R, class F>
constexpr void for_each_field(F&& f) {
  std::apply([&](const auto&... fields) { (f(fields), ...); }, RecordInfo<R>::kFields);
}

// Calls f with field `index` (which must be below field_count<R>) and returns what it returns;
// every field's call must return the same type.
template <SettingsRecord R, class F>
decltype(auto) visit_field(std::size_t index, F&& f) {
  using Result = decltype(f(std::get<0>(RecordInfo<R>::kFields)));
  return [&]<std::size_t... I>(std::index_sequence<I...>)->Result {
    if constexpr (std::is_void_v<Result>) {
      ((I == index ? f(std::get<I>(RecordInfo<R>::kFields)) : void()), ...);
    } else {
      std::optional<Result> result;
      ((I == index ? (void)result.emplace(f(std::get<I>(RecordInfo<R>::kFields))) : void()), ...);
      return std::move(*result);
    }
  }
  (std::make_index_sequence<field_count<R>>{});
}

template <SettingsRecord R>
constexpr std::optional<std::size_t> match_key(std::string_view key) {
  std::optional<std::size_t> found;
  std::size_t index = 0;
  for_each_field<R>([&](const auto& f) {
    if (!found && f.matches(key)) found = index;
    ++index;
  });
  return found;
}

template <SettingsRecord R>
constexpr std::string_view field_key(std::size_t index) {
  std::string_view key;
  std::size_t i = 0;
  for_each_field<R>([&](const auto& f) {
    if (i++ == index) key = f.key;
  });
  return key;
}

template <SettingsRecord R>
void fill_missing_values(R& record) {
  for_each_field<R>([&](const auto& f) { f.of(record) = f.missing_value(); });
}

template <SettingsRecord R>
void fill_fresh_values(R& record) {
  for_each_field<R>([&](const auto& f) { f.of(record) = f.fresh_value(); });
}

// The missing-key value of one member, looked up by its member pointer.
template <SettingsRecord R, class M>
M missing_value_of(M R::*member) {
  std::optional<M> value;
  for_each_field<R>([&](const auto& f) {
    if constexpr (std::is_same_v<typename std::remove_cvref_t<decltype(f)>::Member, M>) {
      if (!value && f.member == member) value = f.missing_value();
    }
  });
  return std::move(*value);
}

}  // namespace glimmerfold::infra::config
