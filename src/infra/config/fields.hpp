/*
 * Binds the JSON keys of the settings records to their members at compile time, together with
 * defaults and marks such as required_in_answers. The plan, theme, server, watermark and
 * target-size tables are written out by hand; those of the encoder records are generated from the
 * parameter lines in format_table.hpp, so an encoder default is changed there and not here.
 * AppConfig's table comes last and takes in the encoder records through
 * GLIMMERFOLD_ENCODER_RECORDS. The encoder records' constructors fill themselves from these
 * tables, so a changed default also changes newly made records.
 */
#pragma once
// The one declaration of every settings record's fields (see infra/json/record_fields.hpp for
// what a table holds). The writers, the text reader, the value decoders and the plan builders
// all read these tables instead of repeating them.

#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "infra/config/app_config.hpp"
#include "infra/config/builtin_plans.hpp"
#include "infra/config/encoder_options.hpp"
#include "infra/config/format_table.hpp"
#include "infra/config/locale.hpp"
#include "infra/config/plan.hpp"
#include "infra/config/records.hpp"
#include "infra/json/record_fields.hpp"

namespace glimmerfold::infra::json {

// ---------------------------------------------------------------------------------------------
// Plan, size and watch-folder records.

template <>
struct RecordInfo<config::SizeSpec> {
  static constexpr std::string_view kName = "SizeSpec";
  // width and height declare no default, only the mark for absent values, whereas strategy falls
  // back to 0.
  static constexpr std::tuple kFields{
      field("width", &config::SizeSpec::width).omitted_when_absent(),
      field("height", &config::SizeSpec::height).omitted_when_absent(),
      field("strategy", &config::SizeSpec::strategy, 0),
  };
};

template <>
struct RecordInfo<config::WatchFolder> {
  static constexpr std::string_view kName = "WatchFolder";
  // A folder entry without "enable" counts as switched off; dir and plan_name declare no default
  // of their own.
  static constexpr std::tuple kFields{
      field("enable", &config::WatchFolder::enable, false),
      field("dir", &config::WatchFolder::dir),
      field("plan_name", &config::WatchFolder::plan_name),
  };
};

template <>
struct RecordInfo<config::PlanFilter> {
  static constexpr std::string_view kName = "PlanFilter";
  // The key is the JSON spelling and need not match the member: "argsType" fills args_type.
  // Renaming a member leaves stored settings readable, renaming a key does not. The accepted
  // argsType values come from kArgsTypes, so a new one has to be added to that list.
  static constexpr std::tuple kFields{
      field("name", &config::PlanFilter::name).required_in_answers(),
      field("argsType", &config::PlanFilter::args_type)
          .required_in_answers()
          .one_of(config::kArgsTypes),
      field("args", &config::PlanFilter::args).required_in_answers(),
  };
};

template <>
struct RecordInfo<config::PlanGroup> {
  static constexpr std::string_view kName = "PlanGroup";
  static constexpr std::tuple kFields{
      field("enable", &config::PlanGroup::enable, false).required_in_answers(),
      field("name", &config::PlanGroup::name).required_in_answers(),
      field("filters", &config::PlanGroup::filters),
  };
};

template <>
struct RecordInfo<config::Plan> {
  static constexpr std::string_view kName = "Plan";
  // The required_in_answers mark and a default are independent of each other: isDefault and enable
  // have both, name has only the mark, and id, version and groups have neither.
  static constexpr std::tuple kFields{
      field("isDefault", &config::Plan::is_default, false).required_in_answers(),
      field("enable", &config::Plan::enable, false).required_in_answers(),
      field("id", &config::Plan::id),
      field("name", &config::Plan::name).required_in_answers(),
      field("version", &config::Plan::version),
      field("groups", &config::Plan::groups),
  };
};

// ---------------------------------------------------------------------------------------------
// Theme, agent-server, watermark and target-size records.

template <>
struct RecordInfo<config::UiThemeConfig> {
  static constexpr std::string_view kName = "UiThemeConfig";
  static constexpr std::tuple kFields{
      field("theme", &config::UiThemeConfig::theme, "dark"),
  };
};

template <>
struct RecordInfo<config::McpConfig> {
  static constexpr std::string_view kName = "McpConfig";
  // With no keys given, the record is disabled and its port is 18788.
  static constexpr std::tuple kFields{
      field("enabled", &config::McpConfig::enabled, false),
      field("port", &config::McpConfig::port, 18788),
      field("token", &config::McpConfig::token),
      field("allowedTools", &config::McpConfig::allowed_tools),
  };
};

template <>
struct RecordInfo<config::WatermarkConfig> {
  static constexpr std::string_view kName = "WatermarkConfig";
  static constexpr std::tuple kFields{
      field("enable", &config::WatermarkConfig::enable, false),
      field("type", &config::WatermarkConfig::type, "image"),
      field("image_path", &config::WatermarkConfig::image_path),
      field("gravity", &config::WatermarkConfig::gravity, 8),
      field("margin", &config::WatermarkConfig::margin, 20),
      field("scale", &config::WatermarkConfig::scale, 20),
      field("opacity", &config::WatermarkConfig::opacity, 100),
  };
};

template <>
struct RecordInfo<config::TargetSizeConfig> {
  static constexpr std::string_view kName = "TargetSizeConfig";
  // The default of 204800 bytes is 200 * 1024. Setting only "enabled" permits the first two allow_
  // switches, which default to true; downscaling and reducing frames have to be switched on by
  // their own keys.
  static constexpr std::tuple kFields{
      field("enabled", &config::TargetSizeConfig::enabled, false),
      field("bytes", &config::TargetSizeConfig::bytes, 204800),
      field("allow_quality", &config::TargetSizeConfig::allow_quality, true),
      field("allow_strip_metadata", &config::TargetSizeConfig::allow_strip_metadata, true),
      field("allow_downscale", &config::TargetSizeConfig::allow_downscale, false),
      field("allow_reduce_frames", &config::TargetSizeConfig::allow_reduce_frames, false),
  };
};

// ---------------------------------------------------------------------------------------------
// Encoder option records: each one's table is read from its format's parameter lines
// (format_table.hpp), in line order. A default is also the missing-key value of its field.

namespace detail {

template <class R, std::size_t I>
constexpr auto encoder_field() {
  // A constexpr reference needs an object of static storage, which the format row provides; the
  // line must be constexpr because its variant index becomes a template argument below.
  constexpr const config::EncoderParam<R>& line = config::row_of<R>().params.begin()[I];
  constexpr std::size_t kind = line.member.index();
  constexpr auto member = std::get<kind>(line.member);
  using M = std::remove_cvref_t<decltype(std::declval<R&>().*member)>;
  // The default is read with the member's index, so a line whose default is of another kind than
  // its member fails to compile. JpgOption::q, a std::int32_t, has index 0, and its default must
  // be alternative 0 as well.
  constexpr auto fallback = std::get<kind>(line.fallback);
  auto made = field(line.key, member, FieldDefault<M>(fallback));
  // Both arms need a common type, so this works only while with_alias does not turn the field into
  // an unrelated type.
  return line.alias.empty() ? made : made.with_alias(line.alias);
}

template <class R>
constexpr auto encoder_fields() {
  return []<std::size_t... I>(std::index_sequence<I...>) {
    return std::tuple{encoder_field<R, I>()...};
  }
  (std::make_index_sequence<config::row_of<R>().params.size()>{});
}

// Holds for a record that a format row writes; other types don't match the generated table below
// and need a specialization of their own.
template <class R>
concept EncoderRecord = config::kHasFormatRow<R>;

}  // namespace detail

// The constraint is what makes this specialization legal: over a plain R it would be no more
// specialized than the primary template.
template <detail::EncoderRecord R>
struct RecordInfo<R> {
  static constexpr std::string_view kName = config::row_of<R>().record;
  static constexpr auto kFields = detail::encoder_fields<R>();
};

// ---------------------------------------------------------------------------------------------
// The settings record. Fresh and missing-key values differ for onboarding_completed and the
// nine encoder records.

template <>
struct RecordInfo<config::AppConfig> {
  static constexpr std::string_view kName = "AppConfig";
  // language and plans name functions as their defaults, since a constexpr table can't hold a
  // value that is found at run time. onboarding_completed reads as true when its key is missing
  // but starts as false in fresh settings, so existing settings without the key count as
  // onboarded. The macro makes the member name the JSON key too, as in "jpg_option", so renaming
  // such a member changes the stored format. Fresh settings get a present encoder record, while a
  // missing key declares no default; effective_jpg_option and its siblings supply the defaults
  // when the optional is empty.
  static constexpr std::tuple kFields{
      field("version", &config::AppConfig::version, 3).required_in_answers(),
      field("language", &config::AppConfig::language, &config::detect_system_language),
      field("ui_theme", &config::AppConfig::ui_theme),
      field("autostart", &config::AppConfig::autostart, false),
      field("start_minimized", &config::AppConfig::start_minimized, false),
      field("mcp", &config::AppConfig::mcp),
      field("libvips_cmd_path", &config::AppConfig::libvips_cmd_path),
      field("onboarding_completed", &config::AppConfig::onboarding_completed, true)
          .with_fresh(false),
      field("default_out_dir", &config::AppConfig::default_out_dir),
      field("overwrite_target", &config::AppConfig::overwrite_target, false),
      field("target", &config::AppConfig::target, "originType"),
      field("convert_enable", &config::AppConfig::convert_enable, true),
      field("prefix", &config::AppConfig::prefix),
      field("suffix", &config::AppConfig::suffix),
      field("sizes", &config::AppConfig::sizes),
      field("high_quality_resize", &config::AppConfig::high_quality_resize, true),
      field("svg_dpi", &config::AppConfig::svg_dpi, 144),
      field("ghostscript_cmd_path", &config::AppConfig::ghostscript_cmd_path),
      field("pdf_preset", &config::AppConfig::pdf_preset, "ebook"),
      field("realesrgan_cmd_path", &config::AppConfig::realesrgan_cmd_path),
      field("upscale_scale", &config::AppConfig::upscale_scale, 0),
      field("infer_cmd_path", &config::AppConfig::infer_cmd_path),
      field("cutout_enable", &config::AppConfig::cutout_enable, false),
      field("cutout_model", &config::AppConfig::cutout_model, "birefnet_lite"),
      field("watermark", &config::AppConfig::watermark),
      field("target_size", &config::AppConfig::target_size),
      field("watch_folders", &config::AppConfig::watch_folders),
      field("home_dir_filter", &config::AppConfig::home_dir_filter),
      field("plans", &config::AppConfig::plans, &config::build_builtin_plans),
#define GLIMMERFOLD_ENCODER_FIELD(Record, key) \
  field(#key, &config::AppConfig::key).with_fresh(&present_default<config::Record>),
      GLIMMERFOLD_ENCODER_RECORDS(GLIMMERFOLD_ENCODER_FIELD)
#undef GLIMMERFOLD_ENCODER_FIELD
  };
};

}  // namespace glimmerfold::infra::json
