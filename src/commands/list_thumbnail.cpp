#include "commands/list_thumbnail.hpp"

#include "commands/vips.hpp"
#include "infra/list_thumb/list_thumb.hpp"

namespace glimmerfold::commands {

Answer generate_list_thumbnail_body(App& app, AppState& state,
                                    const GenerateListThumbnailArgs& args) {
  return answer_with(infra::list_thumb::generate_list_thumbnail(
                         state.app_config, vips::vips_locations(app), args.path),
                     text_or_null);
}

}  // namespace glimmerfold::commands
