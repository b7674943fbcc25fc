#pragma once
// Theme, agent tool server, watermark and target-size records. Each is default-constructed
// with the defaults of its field table (fields.hpp), which are also its missing-key values.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace glimmerfold::infra::config {

struct UiThemeConfig {
  UiThemeConfig();      // theme "dark"
  std::string theme{};  // "dark" or "serene"; any other text is kept

  bool operator==(const UiThemeConfig&) const = default;
};

struct McpConfig {
  McpConfig();  // disabled, port 18788, no token, every tool offered
  bool enabled{};
  std::uint16_t port{};
  std::string token{};  // bearer token; empty: none set
  // key "allowedTools": absent offers every tool, a list only the named ones.
  std::optional<std::vector<std::string>> allowed_tools;

  bool operator==(const McpConfig&) const = default;
};

struct WatermarkConfig {
  WatermarkConfig();  // disabled image watermark, bottom right, margin 20, scale 20, opaque
  bool enable{};
  std::string type{};  // key "type"
  std::string image_path{};
  std::uint8_t gravity{};   // 0..8, cells of a 3x3 grid row by row from the top left
  std::uint32_t margin{};   // pixels from the edges
  std::uint32_t scale{};    // percent of the output's width
  std::uint32_t opacity{};  // percent

  bool operator==(const WatermarkConfig&) const = default;
};

struct TargetSizeConfig {
  TargetSizeConfig();  // off, 204800 bytes, may lower quality and strip metadata
  bool enabled{};
  std::uint64_t bytes{};
  bool allow_quality{};
  bool allow_strip_metadata{};
  bool allow_downscale{};
  bool allow_reduce_frames{};  // GIF: lowers the palette's bit depth

  bool operator==(const TargetSizeConfig&) const = default;
};

}  // namespace glimmerfold::infra::config
