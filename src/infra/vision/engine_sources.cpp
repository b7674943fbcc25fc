#include "infra/vision/engine_sources.hpp"

#include <fmt/format.h>

#include "build_settings.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::vision {

const EngineSources& built_in_engine_sources() {
  static const EngineSources sources{
      .catalog_url = std::string(build_settings::kUpdaterEndpoint),
      .referer = std::string(build_settings::kSiteUrl),
      .platform = std::string(build_settings::kEnginePlatform),
      .realesrgan_url = std::string(build_settings::kRealesrganUrl),
      .realesrgan_sha256 = std::string(build_settings::kRealesrganSha256),
      .model_url = std::string(build_settings::kCutoutModelUrl),
      .model_sha256 = std::string(build_settings::kCutoutModelSha256),
  };
  return sources;
}

std::expected<void, std::string> check_engine_address(const EngineSources& sources,
                                                      std::string_view url) {
  // Scheme and host are case-insensitive; what follows the host is not looked at.
  const std::string lower = platform::ascii_lower(url.substr(0, 24));
  if (lower.starts_with("https://") && lower.size() > 8) return {};
  if (sources.allow_loopback_http &&
      (lower.starts_with("http://127.0.0.1:") || lower.starts_with("http://127.0.0.1/")))
    return {};
  return std::unexpected(
      fmt::format("refused to fetch {}: engine files are fetched over https only", url));
}

}  // namespace glimmerfold::infra::vision
