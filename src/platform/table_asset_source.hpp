#pragma once
// The page's files from the compiled-in asset table.

#include "assets/asset_table.hpp"
#include "platform/asset_source.hpp"

namespace glimmerfold::platform {

class TableAssetSource final : public AssetSource {
 public:
  explicit TableAssetSource(const assets::AssetTable& table) : table_(table) {}
  // Any path yields a file: unknown ones the page, as the table's serving rules say.
  std::optional<Asset> lookup(std::string_view path) const override;

 private:
  const assets::AssetTable& table_;
};

}  // namespace glimmerfold::platform
