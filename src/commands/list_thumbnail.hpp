#pragma once
// The command that makes the small picture of a row of the file list.

#include <string>

#include "commands/answer.hpp"
#include "commands/app.hpp"
#include "commands/app_state.hpp"
#include "commands/command_args.hpp"

namespace glimmerfold::commands {

struct GenerateListThumbnailArgs {
  std::string path;
};

// Worker thread: the thumbnail's path, or null when the file gets none.
Answer generate_list_thumbnail_body(App& app, AppState& state,
                                    const GenerateListThumbnailArgs& args);

}  // namespace glimmerfold::commands

namespace glimmerfold::infra::json {

template <>
struct RecordInfo<commands::GenerateListThumbnailArgs> {
  static constexpr std::string_view kName = "GenerateListThumbnailArgs";
  static constexpr std::tuple kFields{field("path", &commands::GenerateListThumbnailArgs::path)};
};

}  // namespace glimmerfold::infra::json
