#include "infra/config/decoders.hpp"

#include <fmt/format.h>

#include "infra/config/fields.hpp"

namespace glimmerfold::infra::config {

json::DecodeResult<AppConfig> decode_set_settings_config_arg(const nlohmann::json& args) {
  auto wrap = [](std::string detail) {
    return std::unexpected(
        fmt::format("invalid args `{}` for command `{}`: {}", "config", "set_settings", detail));
  };
  if (!args.is_object() || !args.contains("config")) {
    return wrap(fmt::format("command {} missing required key {}", "set_settings", "config"));
  }
  auto config = decode_app_config_from_value(args.at("config"));
  if (!config) return wrap(std::move(config.error()));
  return config;
}

json::DecodeResult<AppConfig> decode_app_config_from_value(const nlohmann::json& value) {
  return json::decode_record_from_value<AppConfig>(value);
}
json::DecodeResult<AppConfig> decode_app_config_from_object(const nlohmann::json& object) {
  return json::decode_record_from_object<AppConfig>(object);
}
json::DecodeResult<AppConfig> decode_app_config_from_array(const nlohmann::json& array) {
  return json::decode_record_from_array<AppConfig>(array);
}

#define GLIMMERFOLD_DEFINE_RECORD_DECODERS(Record, name)                                 \
  json::DecodeResult<Record> decode_##name##_from_value(const nlohmann::json& value) {   \
    return json::decode_record_from_value<Record>(value);                                \
  }                                                                                      \
  json::DecodeResult<Record> decode_##name##_from_object(const nlohmann::json& object) { \
    return json::decode_record_from_object<Record>(object);                              \
  }                                                                                      \
  json::DecodeResult<Record> decode_##name##_from_array(const nlohmann::json& array) {   \
    return json::decode_record_from_array<Record>(array);                                \
  }

GLIMMERFOLD_DEFINE_RECORD_DECODERS(SizeSpec, size_spec)
GLIMMERFOLD_DEFINE_RECORD_DECODERS(PlanFilter, plan_filter)
GLIMMERFOLD_DEFINE_RECORD_DECODERS(PlanGroup, plan_group)
GLIMMERFOLD_DEFINE_RECORD_DECODERS(Plan, plan)
GLIMMERFOLD_DEFINE_RECORD_DECODERS(WatchFolder, watch_folder)
GLIMMERFOLD_DEFINE_RECORD_DECODERS(UiThemeConfig, ui_theme_config)
GLIMMERFOLD_DEFINE_RECORD_DECODERS(McpConfig, mcp_config)
GLIMMERFOLD_DEFINE_RECORD_DECODERS(WatermarkConfig, watermark_config)
GLIMMERFOLD_DEFINE_RECORD_DECODERS(TargetSizeConfig, target_size_config)
GLIMMERFOLD_DEFINE_RECORD_DECODERS(JpgOption, jpg_option)
GLIMMERFOLD_DEFINE_RECORD_DECODERS(PngOption, png_option)
GLIMMERFOLD_DEFINE_RECORD_DECODERS(WebpOption, webp_option)
GLIMMERFOLD_DEFINE_RECORD_DECODERS(AvifOption, avif_option)
GLIMMERFOLD_DEFINE_RECORD_DECODERS(HeifOption, heif_option)
GLIMMERFOLD_DEFINE_RECORD_DECODERS(GifOption, gif_option)
GLIMMERFOLD_DEFINE_RECORD_DECODERS(Jp2kOption, jp2k_option)
GLIMMERFOLD_DEFINE_RECORD_DECODERS(JxlOption, jxl_option)
GLIMMERFOLD_DEFINE_RECORD_DECODERS(TiffOption, tiff_option)

#undef GLIMMERFOLD_DEFINE_RECORD_DECODERS

json::DecodeResult<McpConfig> decode_mcp_config_from_owned_value(const nlohmann::json& value) {
  return json::decode_record_from_value<McpConfig>(value);
}
json::DecodeResult<WatermarkConfig> decode_watermark_config_from_owned_value(
    const nlohmann::json& value) {
  return json::decode_record_from_value<WatermarkConfig>(value);
}
json::DecodeResult<TargetSizeConfig> decode_target_size_config_from_owned_value(
    const nlohmann::json& value) {
  return json::decode_record_from_value<TargetSizeConfig>(value);
}

namespace {
template <class R>
json::DecodeResult<std::optional<R>> decode_optional(const nlohmann::json& value) {
  std::optional<R> out;
  if (auto ok = json::decode_json_value(value, out); !ok)
    return std::unexpected(std::move(ok.error()));
  return out;
}
}  // namespace

#define GLIMMERFOLD_DEFINE_OPTIONAL_DECODER(Record, name)                        \
  json::DecodeResult<std::optional<Record>> decode_optional_##name##_from_value( \
      const nlohmann::json& value) {                                             \
    return decode_optional<Record>(value);                                       \
  }

GLIMMERFOLD_DEFINE_OPTIONAL_DECODER(JpgOption, jpg_option)
GLIMMERFOLD_DEFINE_OPTIONAL_DECODER(PngOption, png_option)
GLIMMERFOLD_DEFINE_OPTIONAL_DECODER(WebpOption, webp_option)
GLIMMERFOLD_DEFINE_OPTIONAL_DECODER(AvifOption, avif_option)
GLIMMERFOLD_DEFINE_OPTIONAL_DECODER(HeifOption, heif_option)
GLIMMERFOLD_DEFINE_OPTIONAL_DECODER(GifOption, gif_option)
GLIMMERFOLD_DEFINE_OPTIONAL_DECODER(Jp2kOption, jp2k_option)
GLIMMERFOLD_DEFINE_OPTIONAL_DECODER(JxlOption, jxl_option)
GLIMMERFOLD_DEFINE_OPTIONAL_DECODER(TiffOption, tiff_option)

#undef GLIMMERFOLD_DEFINE_OPTIONAL_DECODER

json::DecodeResult<std::vector<SizeSpec>> decode_size_list_from_array(const nlohmann::json& array) {
  return json::decode_list_elements<SizeSpec>(array);
}
json::DecodeResult<std::vector<WatchFolder>> decode_watch_folder_list_from_array(
    const nlohmann::json& array) {
  return json::decode_list_elements<WatchFolder>(array);
}
json::DecodeResult<std::vector<PlanFilter>> decode_plan_filter_list_from_array(
    const nlohmann::json& array) {
  return json::decode_list_elements<PlanFilter>(array);
}
json::DecodeResult<std::vector<PlanGroup>> decode_plan_group_list_from_array(
    const nlohmann::json& array) {
  return json::decode_list_elements<PlanGroup>(array);
}
json::DecodeResult<std::vector<Plan>> decode_plan_list_from_array(const nlohmann::json& array) {
  return json::decode_list_elements<Plan>(array);
}
json::DecodeResult<std::vector<Plan>> decode_plan_list_from_value(const nlohmann::json& value) {
  return json::decode_list_elements<Plan>(value);
}
json::DecodeResult<std::vector<SizeSpec>> decode_size_list_from_value(const nlohmann::json& value) {
  return json::decode_list_elements<SizeSpec>(value);
}

}  // namespace glimmerfold::infra::config
