#pragma once
// The commands that make the small picture of a row of the file list, and the compare view's
// sRGB stand-in for a file the web view would draw wrongly or not at all.

#include <string>

#include "commands/answer.hpp"
#include "commands/app.hpp"
#include "commands/app_state.hpp"
#include "commands/command_args.hpp"

namespace glimmerfold::commands {

struct GenerateListThumbnailArgs {
  std::string path;
};

// Worker thread: the thumbnail's path, or null when the file gets none. The render is stopped
// when the worker pool stops.
Answered<std::optional<std::string>> generate_list_thumbnail_body(
    App& app, AppState& state, const GenerateListThumbnailArgs& args);

struct GenerateComparePreviewArgs {
  std::string path;
};

// Worker thread: the stand-in's path, or null when the view shows the file itself; a path the
// compare view may not show (outside the home folder and not in the list) is refused with
// "forbidden path: {}".
Answered<std::optional<std::string>> generate_compare_preview_body(
    App& app, AppState& state, const GenerateComparePreviewArgs& args);

}  // namespace glimmerfold::commands

namespace glimmerfold::infra::json {

template <>
struct RecordInfo<commands::GenerateListThumbnailArgs> {
  static constexpr std::string_view kName = "GenerateListThumbnailArgs";
  static constexpr std::tuple kFields{field("path", &commands::GenerateListThumbnailArgs::path)};
};

template <>
struct RecordInfo<commands::GenerateComparePreviewArgs> {
  static constexpr std::string_view kName = "GenerateComparePreviewArgs";
  static constexpr std::tuple kFields{field("path", &commands::GenerateComparePreviewArgs::path)};
};

}  // namespace glimmerfold::infra::json
