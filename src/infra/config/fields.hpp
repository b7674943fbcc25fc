#pragma once
// The one declaration of every settings record's fields (see infra/json/record_fields.hpp for
// what a table holds). The writers, the text reader, the value decoders and the plan builders
// all read these tables instead of repeating them.

#include <string_view>
#include <tuple>

#include "infra/config/app_config.hpp"
#include "infra/config/builtin_plans.hpp"
#include "infra/config/encoder_options.hpp"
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
  static constexpr std::tuple kFields{
      field("width", &config::SizeSpec::width).omitted_when_absent(),
      field("height", &config::SizeSpec::height).omitted_when_absent(),
      field("strategy", &config::SizeSpec::strategy, 0),
  };
};

template <>
struct RecordInfo<config::WatchFolder> {
  static constexpr std::string_view kName = "WatchFolder";
  static constexpr std::tuple kFields{
      field("enable", &config::WatchFolder::enable, false),
      field("dir", &config::WatchFolder::dir),
      field("plan_name", &config::WatchFolder::plan_name),
  };
};

template <>
struct RecordInfo<config::PlanFilter> {
  static constexpr std::string_view kName = "PlanFilter";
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
// Encoder option records. A default is also the missing-key value of its field.

template <>
struct RecordInfo<config::JpgOption> {
  static constexpr std::string_view kName = "JpgOption";
  static constexpr std::tuple kFields{
      field("q", &config::JpgOption::q, 75),
      field("interlace", &config::JpgOption::interlace, false),
      field("optimize_coding", &config::JpgOption::optimize_coding, true),
      field("trellis_quant", &config::JpgOption::trellis_quant, false),
      field("overshoot_deringing", &config::JpgOption::overshoot_deringing, false),
      field("optimize_scans", &config::JpgOption::optimize_scans, false),
      field("quant_table", &config::JpgOption::quant_table, 3),
      field("restart_interval", &config::JpgOption::restart_interval, 16),
      field("subsample_mode", &config::JpgOption::subsample_mode, "off"),
      field("keep", &config::JpgOption::keep, "none"),
  };
};

template <>
struct RecordInfo<config::PngOption> {
  static constexpr std::string_view kName = "PngOption";
  static constexpr std::tuple kFields{
      field("compression", &config::PngOption::compression, 9),
      field("interlace", &config::PngOption::interlace, false),
      field("filter", &config::PngOption::filter, "none"),
      field("palette", &config::PngOption::palette, true),
      field("q", &config::PngOption::q, 75),
      field("dither", &config::PngOption::dither, 1.0),
      field("bitdepth", &config::PngOption::bitdepth, 8),
      field("effort", &config::PngOption::effort, 7),
      field("keep", &config::PngOption::keep, "none"),
  };
};

template <>
struct RecordInfo<config::WebpOption> {
  static constexpr std::string_view kName = "WebpOption";
  static constexpr std::tuple kFields{
      field("q", &config::WebpOption::q, 80),
      field("alpha_q", &config::WebpOption::alpha_q, 100),
      field("lossless", &config::WebpOption::lossless, false),
      field("near_lossless", &config::WebpOption::near_lossless, false),
      field("smart_subsample", &config::WebpOption::smart_subsample, true),
      field("preset", &config::WebpOption::preset),
      field("effort", &config::WebpOption::effort, 4),
      field("min_size", &config::WebpOption::min_size, true),
      field("mixed", &config::WebpOption::mixed, true),
      field("kmin", &config::WebpOption::kmin, 0),
      field("kmax", &config::WebpOption::kmax, 0),
      field("keep", &config::WebpOption::keep, "none"),
  };
};

template <>
struct RecordInfo<config::AvifOption> {
  static constexpr std::string_view kName = "AvifOption";
  static constexpr std::tuple kFields{
      field("q", &config::AvifOption::q, 40),
      field("bitdepth", &config::AvifOption::bitdepth, 8),
      field("lossless", &config::AvifOption::lossless, false),
      field("compression", &config::AvifOption::compression),
      field("effort", &config::AvifOption::effort, 4),
      field("subsample_mode", &config::AvifOption::subsample_mode, "off"),
      field("encoder", &config::AvifOption::encoder),
      field("keep", &config::AvifOption::keep, "none"),
  };
};

// Same keys, kinds and order as AvifOption (checked in encoder_options.cpp).
template <>
struct RecordInfo<config::HeifOption> {
  static constexpr std::string_view kName = "HeifOption";
  static constexpr std::tuple kFields{
      field("q", &config::HeifOption::q, 40),
      field("bitdepth", &config::HeifOption::bitdepth, 8),
      field("lossless", &config::HeifOption::lossless, false),
      field("compression", &config::HeifOption::compression, "hevc"),
      field("effort", &config::HeifOption::effort, 4),
      field("subsample_mode", &config::HeifOption::subsample_mode, "off"),
      field("encoder", &config::HeifOption::encoder, "auto"),
      field("keep", &config::HeifOption::keep, "none"),
  };
};

template <>
struct RecordInfo<config::GifOption> {
  static constexpr std::string_view kName = "GifOption";
  static constexpr std::tuple kFields{
      field("dither", &config::GifOption::dither, 1),
      field("effort", &config::GifOption::effort, 7),
      field("bitdepth", &config::GifOption::bitdepth, 6),
      field("interframe_maxerror", &config::GifOption::interframe_maxerror, 32.0)
          .with_alias("interframe-maxerror"),
      field("reuse", &config::GifOption::reuse, true),
      field("interpalette_maxerror", &config::GifOption::interpalette_maxerror, 32.0)
          .with_alias("interpalette-maxerror"),
      field("interlace", &config::GifOption::interlace, false),
      field("keep", &config::GifOption::keep, "none"),
  };
};

template <>
struct RecordInfo<config::Jp2kOption> {
  static constexpr std::string_view kName = "Jp2kOption";
  static constexpr std::tuple kFields{
      field("tile_width", &config::Jp2kOption::tile_width, 256),
      field("tile_height", &config::Jp2kOption::tile_height, 256),
      field("lossless", &config::Jp2kOption::lossless, false),
      field("q", &config::Jp2kOption::q, 75),
      field("subsample_mode", &config::Jp2kOption::subsample_mode, "off"),
      field("keep", &config::Jp2kOption::keep, "none"),
  };
};

template <>
struct RecordInfo<config::JxlOption> {
  static constexpr std::string_view kName = "JxlOption";
  static constexpr std::tuple kFields{
      field("q", &config::JxlOption::q, 75),
      field("tier", &config::JxlOption::tier, 2),
      field("distance", &config::JxlOption::distance, 2.0),
      field("effort", &config::JxlOption::effort, 9),
      field("lossless", &config::JxlOption::lossless, false),
      field("keep", &config::JxlOption::keep, "none"),
  };
};

template <>
struct RecordInfo<config::TiffOption> {
  static constexpr std::string_view kName = "TiffOption";
  static constexpr std::tuple kFields{
      field("compression", &config::TiffOption::compression),
      field("q", &config::TiffOption::q, 80),
      field("predictor", &config::TiffOption::predictor),
      field("tile", &config::TiffOption::tile, false),
      field("tile_width", &config::TiffOption::tile_width, 256),
      field("tile_height", &config::TiffOption::tile_height, 256),
      field("pyramid", &config::TiffOption::pyramid, false),
      field("miniswhite", &config::TiffOption::miniswhite, false),
      field("bitdepth", &config::TiffOption::bitdepth, 8),
      field("resunit", &config::TiffOption::resunit),
      field("xres", &config::TiffOption::xres, 1.0),
      field("yres", &config::TiffOption::yres, 1.0),
      field("bigtiff", &config::TiffOption::bigtiff, false),
      field("properties", &config::TiffOption::properties, false),
      field("region_shrink", &config::TiffOption::region_shrink),
      field("level", &config::TiffOption::level, 0),
      field("lossless", &config::TiffOption::lossless, false),
      field("depth", &config::TiffOption::depth),
      field("subifd", &config::TiffOption::subifd, false),
      field("premultiply", &config::TiffOption::premultiply, false),
      field("keep", &config::TiffOption::keep),  // empty, unlike every other format
  };
};

// ---------------------------------------------------------------------------------------------
// The settings record. Fresh and missing-key values differ for onboarding_completed and the
// nine encoder records.

template <>
struct RecordInfo<config::AppConfig> {
  static constexpr std::string_view kName = "AppConfig";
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
