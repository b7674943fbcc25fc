#pragma once
// The whole settings record. Its keys, kinds, fresh values and missing-key values are declared
// once in fields.hpp. AppConfig{} is the empty record; build_default_config() the fresh one.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "infra/config/encoder_options.hpp"
#include "infra/config/plan.hpp"
#include "infra/config/records.hpp"

// The encoder records of the settings, in the settings file's order: each one the AppConfig
// member `key`, absent until set, and the settings field "key" whose fresh value is the format's
// defaults (fields.hpp). A new output format's record is declared here once.
#define GLIMMERFOLD_ENCODER_RECORDS(X) \
  X(JpgOption, jpg_option)             \
  X(PngOption, png_option)             \
  X(WebpOption, webp_option)           \
  X(AvifOption, avif_option)           \
  X(GifOption, gif_option)             \
  X(HeifOption, heif_option)           \
  X(Jp2kOption, jp2k_option)           \
  X(JxlOption, jxl_option)             \
  X(TiffOption, tiff_option)

namespace glimmerfold::infra::config {

struct AppConfig {
  std::int32_t version{};
  std::string language;
  UiThemeConfig ui_theme;
  bool autostart{};
  bool start_minimized{};
  McpConfig mcp;
  std::string libvips_cmd_path;
  bool onboarding_completed{};
  std::string default_out_dir;  // empty: default_output_dir()
  bool overwrite_target{};
  std::string target;  // "originType" keeps each file's format
  bool convert_enable{};
  std::string prefix;
  std::string suffix;
  std::vector<SizeSpec> sizes;
  bool high_quality_resize{};
  std::uint32_t svg_dpi{};
  std::string ghostscript_cmd_path;
  std::string pdf_preset;
  std::string realesrgan_cmd_path;
  std::uint32_t upscale_scale{};
  std::string infer_cmd_path;
  bool cutout_enable{};
  std::string cutout_model;
  WatermarkConfig watermark;
  TargetSizeConfig target_size;
  std::vector<WatchFolder> watch_folders;
  std::optional<std::string> home_dir_filter;
  std::vector<Plan> plans;
#define GLIMMERFOLD_ENCODER_MEMBER(Record, key) std::optional<Record> key;
  GLIMMERFOLD_ENCODER_RECORDS(GLIMMERFOLD_ENCODER_MEMBER)
#undef GLIMMERFOLD_ENCODER_MEMBER

  bool operator==(const AppConfig&) const = default;
};

// Every field at its fresh value: detected language, built-in plans, the nine encoder defaults.
AppConfig build_default_config();

}  // namespace glimmerfold::infra::config
