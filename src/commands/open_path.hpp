#pragma once
// The command that shows a file selected in the file manager.

#include <expected>
#include <string>

#include "commands/answer.hpp"
#include "commands/app.hpp"
#include "commands/command_args.hpp"
#include "platform/opener.hpp"

namespace glimmerfold::commands {

struct OpenPathArgs {
  std::string path;
};

// Runs on the command thread. Resolves the path (it must exist) and shows it selected in the
// file manager.
std::expected<void, std::string> open_path(platform::Opener& opener, const std::string& path);

// Refused as not available when this process has no opener.
Answered<void> open_path_body(App& app, const OpenPathArgs& args);

}  // namespace glimmerfold::commands

namespace glimmerfold::infra::json {

template <>
struct RecordInfo<commands::OpenPathArgs> {
  static constexpr std::string_view kName = "OpenPathArgs";
  static constexpr std::tuple kFields{field("path", &commands::OpenPathArgs::path)};
};

}  // namespace glimmerfold::infra::json
