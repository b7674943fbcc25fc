// The writer reads the back end's tables and serves no page: an empty asset table stands in for
// the built interface's, so that the writer builds before the interface does (the interface's
// build type-checks against what the writer writes).
#include "assets/asset_table.hpp"

namespace glimmerfold::assets {

const AssetTable& embedded_assets() {
  static constexpr AssetTable table({}, {});
  return table;
}

}  // namespace glimmerfold::assets
