#pragma once
// The command that converts the whole queue: convert_all.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "commands/answer.hpp"
#include "commands/app.hpp"
#include "commands/app_state.hpp"
#include "commands/command_args.hpp"
#include "context/permissions.hpp"
#include "guarded.hpp"
#include "infra/config/app_config.hpp"
#include "infra/processor/batch.hpp"
#include "infra/processor/queue.hpp"
#include "infra/vips/resolve.hpp"
#include "platform/events.hpp"

namespace glimmerfold::commands {

inline constexpr std::string_view kVipsMissingText =
    "libvips not found: please configure the vips path in Settings → Plugin first";

// What the command layer hands convert_all from the shared state and the shell.
struct ConvertAllContext {
  platform::EventSink& events;
  Guarded<infra::config::AppConfig>& app_config;
  infra::processor::ConversionQueue& queue;
  infra::vips::VipsLocations vips_locations;
  unsigned permits = 0;  // 0: the logical processors
  // Each output written joins its row's files here, so that the compare view may show it.
  context::ListedFiles* listed = nullptr;
};

// Runs as a task of the shell's pool and returns when every worker of the batch has ended. The
// files run with a copy of the settings over which the active plan is applied (as they stand
// when there are no plans).
// Errors (nothing taken from the queue, no event): the poisoned-lock text, kVipsMissingText.
std::expected<infra::processor::ConvertAllResult, std::string> convert_all(
    const ConvertAllContext& context, const std::vector<std::string>& base_directories);

struct ConvertAllArgs {
  std::vector<std::string> base_directories;
};

// Worker thread: returns when every worker of the batch has ended; events go to the shell.
Answered<infra::processor::ConvertAllResult> convert_all_body(App& app, AppState& state,
                                                              const ConvertAllArgs& args);

}  // namespace glimmerfold::commands

namespace glimmerfold::infra::json {

template <>
struct RecordInfo<commands::ConvertAllArgs> {
  static constexpr std::string_view kName = "ConvertAllArgs";
  static constexpr std::tuple kFields{
      field("baseDirectories", &commands::ConvertAllArgs::base_directories)};
};

}  // namespace glimmerfold::infra::json
