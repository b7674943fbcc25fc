#include "commands/list_thumbnail.hpp"

#include "commands/vips.hpp"
#include "context/permissions.hpp"
#include "infra/list_thumb/list_thumb.hpp"
#include "platform/local_files.hpp"

namespace glimmerfold::commands {

Answered<std::optional<std::string>> generate_list_thumbnail_body(
    App& app, AppState& state, const GenerateListThumbnailArgs& args) {
  // The render ends with the program: the pool's end stops it.
  return infra::list_thumb::generate_list_thumbnail(state.app_config, vips::vips_locations(app),
                                                    args.path, app.pool().stopping());
}

Answered<std::optional<std::string>> generate_compare_preview_body(
    App& app, AppState& state, const GenerateComparePreviewArgs& args) {
  // Only what the view could load itself is rendered for it, and the path checked is the one read.
  auto path =
      context::compare_view_path(args.path, platform::home_folder(), &context::listed_files());
  if (!path) return std::unexpected(std::move(path.error()));
  return infra::list_thumb::generate_compare_preview(state.app_config, vips::vips_locations(app),
                                                     path->string());
}

}  // namespace glimmerfold::commands
