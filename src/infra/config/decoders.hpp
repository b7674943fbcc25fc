#pragma once
// Settings records from parsed JSON values: the `config` argument of set_settings (through the
// command arguments' decoder) and the parts of the legacy settings file. The same field tables,
// kinds and missing-key values as the settings text reader; messages without position. Pure
// functions: a failure leaves nothing.
//
// Every record decoder accepts any JSON value without throwing: "from_object" refuses what is
// not an object, "from_array" what is not an array, "from_value" takes either.

#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "infra/config/app_config.hpp"
#include "infra/config/value_record_decoder.hpp"

namespace glimmerfold::infra::config {

// AppConfig from an object (by key) or an array (by position).
DecodeResult<AppConfig> decode_app_config_from_value(const nlohmann::json& value);
DecodeResult<AppConfig> decode_app_config_from_object(const nlohmann::json& object);
DecodeResult<AppConfig> decode_app_config_from_array(const nlohmann::json& array);

#define GLIMMERFOLD_DECLARE_RECORD_DECODERS(Record, name)                         \
  DecodeResult<Record> decode_##name##_from_value(const nlohmann::json& value);   \
  DecodeResult<Record> decode_##name##_from_object(const nlohmann::json& object); \
  DecodeResult<Record> decode_##name##_from_array(const nlohmann::json& array);

GLIMMERFOLD_DECLARE_RECORD_DECODERS(SizeSpec, size_spec)
GLIMMERFOLD_DECLARE_RECORD_DECODERS(PlanFilter, plan_filter)
GLIMMERFOLD_DECLARE_RECORD_DECODERS(PlanGroup, plan_group)
GLIMMERFOLD_DECLARE_RECORD_DECODERS(Plan, plan)
GLIMMERFOLD_DECLARE_RECORD_DECODERS(WatchFolder, watch_folder)
GLIMMERFOLD_DECLARE_RECORD_DECODERS(UiThemeConfig, ui_theme_config)
GLIMMERFOLD_DECLARE_RECORD_DECODERS(McpConfig, mcp_config)
GLIMMERFOLD_DECLARE_RECORD_DECODERS(WatermarkConfig, watermark_config)
GLIMMERFOLD_DECLARE_RECORD_DECODERS(TargetSizeConfig, target_size_config)
GLIMMERFOLD_DECLARE_RECORD_DECODERS(JpgOption, jpg_option)
GLIMMERFOLD_DECLARE_RECORD_DECODERS(PngOption, png_option)
GLIMMERFOLD_DECLARE_RECORD_DECODERS(WebpOption, webp_option)
GLIMMERFOLD_DECLARE_RECORD_DECODERS(AvifOption, avif_option)
GLIMMERFOLD_DECLARE_RECORD_DECODERS(HeifOption, heif_option)
GLIMMERFOLD_DECLARE_RECORD_DECODERS(GifOption, gif_option)
GLIMMERFOLD_DECLARE_RECORD_DECODERS(Jp2kOption, jp2k_option)
GLIMMERFOLD_DECLARE_RECORD_DECODERS(JxlOption, jxl_option)
GLIMMERFOLD_DECLARE_RECORD_DECODERS(TiffOption, tiff_option)

#undef GLIMMERFOLD_DECLARE_RECORD_DECODERS

// The three small records at their positions of the settings array form (any value).
DecodeResult<McpConfig> decode_mcp_config_from_owned_value(const nlohmann::json& value);
DecodeResult<WatermarkConfig> decode_watermark_config_from_owned_value(const nlohmann::json& value);
DecodeResult<TargetSizeConfig> decode_target_size_config_from_owned_value(
    const nlohmann::json& value);

// An encoder record where null means absent.
#define GLIMMERFOLD_DECLARE_OPTIONAL_DECODER(Record, name)                 \
  DecodeResult<std::optional<Record>> decode_optional_##name##_from_value( \
      const nlohmann::json& value);

GLIMMERFOLD_DECLARE_OPTIONAL_DECODER(JpgOption, jpg_option)
GLIMMERFOLD_DECLARE_OPTIONAL_DECODER(PngOption, png_option)
GLIMMERFOLD_DECLARE_OPTIONAL_DECODER(WebpOption, webp_option)
GLIMMERFOLD_DECLARE_OPTIONAL_DECODER(AvifOption, avif_option)
GLIMMERFOLD_DECLARE_OPTIONAL_DECODER(HeifOption, heif_option)
GLIMMERFOLD_DECLARE_OPTIONAL_DECODER(GifOption, gif_option)
GLIMMERFOLD_DECLARE_OPTIONAL_DECODER(Jp2kOption, jp2k_option)
GLIMMERFOLD_DECLARE_OPTIONAL_DECODER(JxlOption, jxl_option)
GLIMMERFOLD_DECLARE_OPTIONAL_DECODER(TiffOption, tiff_option)

#undef GLIMMERFOLD_DECLARE_OPTIONAL_DECODER

// Lists: the elements of an array, each record by key or by position; anything but an array,
// null included, fails with expected "a sequence"; the first failing element fails the list.
DecodeResult<std::vector<SizeSpec>> decode_size_list_from_array(const nlohmann::json& array);
DecodeResult<std::vector<WatchFolder>> decode_watch_folder_list_from_array(
    const nlohmann::json& array);
DecodeResult<std::vector<PlanFilter>> decode_plan_filter_list_from_array(
    const nlohmann::json& array);
DecodeResult<std::vector<PlanGroup>> decode_plan_group_list_from_array(const nlohmann::json& array);
DecodeResult<std::vector<Plan>> decode_plan_list_from_array(const nlohmann::json& array);

// The legacy import's `plans` and `sizes`: the same rule from any value.
DecodeResult<std::vector<Plan>> decode_plan_list_from_value(const nlohmann::json& value);
DecodeResult<std::vector<SizeSpec>> decode_size_list_from_value(const nlohmann::json& value);

}  // namespace glimmerfold::infra::config
