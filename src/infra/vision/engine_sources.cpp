/*
 * Gathers the build's constants into one EngineSources record, made on first use and then shared
 * by reference, and refuses addresses that the platform's HTTP client does not count as fetchable.
 * The loopback switch and the three time limits are not set here, so they keep the struct's
 * defaults: plain http off, and 3, 12 and 1,800 seconds.
 */
#include "infra/vision/engine_sources.hpp"

#include <fmt/format.h>

#include "build_settings.hpp"
#include "platform/http_client.hpp"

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
      .pubkey = std::string(build_settings::kUpdaterPubkey),
  };
  return sources;
}

std::expected<void, std::string> check_engine_address(const EngineSources& sources,
                                                      std::string_view url) {
  if (platform::is_fetchable_address(url, sources.allow_loopback_http)) return {};
  return std::unexpected(
      fmt::format("refused to fetch {}: engine files are fetched over https only", url));
}

}  // namespace glimmerfold::infra::vision
