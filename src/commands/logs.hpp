#pragma once
// The log commands: pack the log folder into an archive, and record an error of the interface.

#include <string>

#include "commands/answer.hpp"
#include "commands/app.hpp"
#include "commands/command_args.hpp"

namespace glimmerfold::commands {

struct WriteFrontendErrorArgs {
  std::string error;
};

// The archive's path.
Answered<std::string> export_logs_body(App& app, const NoArgs& args);
Answered<void> write_frontend_error_body(App& app, const WriteFrontendErrorArgs& args);

}  // namespace glimmerfold::commands

namespace glimmerfold::infra::json {

template <>
struct RecordInfo<commands::WriteFrontendErrorArgs> {
  static constexpr std::string_view kName = "WriteFrontendErrorArgs";
  static constexpr std::tuple kFields{field("error", &commands::WriteFrontendErrorArgs::error)};
};

}  // namespace glimmerfold::infra::json
