/*
 * Looks page files up in the asset table and copies body and content type into an Asset of its
 * own; a refusal is logged and becomes nullopt.
 */
#include "platform/table_asset_source.hpp"

#include "log.hpp"

namespace glimmerfold::platform {

std::optional<Asset> TableAssetSource::lookup(std::string_view path) const {
  auto served = assets::serve(table_, path);
  if (!served) {
    log::get("glimmerfold_lib::platform")->warn("asset {} not served: {}", path, served.error());
    return std::nullopt;
  }
  return Asset{std::string(served->body.begin(), served->body.end()),
               std::string(served->content_type)};
}

}  // namespace glimmerfold::platform
