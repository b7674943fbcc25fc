#include "commands/convert_all.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

#include "commands/queue.hpp"
#include "commands/service_state.hpp"
#include "commands/vips.hpp"
#include "infra/config/app_config.hpp"
#include "infra/config/plan_settings.hpp"
#include "infra/work/queue_item.hpp"

namespace glimmerfold::commands {

namespace processor = infra::processor;
namespace {

// Runs on a batch worker's thread: the output is the file the job just wrote, so a link found in
// its place is not followed.
std::function<void(const infra::work::QueueItem&, const std::filesystem::path&)> list_output(
    context::ListedFiles* listed) {
  if (!listed) return {};
  return [listed](const infra::work::QueueItem& item, const std::filesystem::path& output) {
    listed->admit(item.id, output, platform::LastLink::refuse, shows_readable_format);
  };
}

}  // namespace

std::expected<processor::ConvertAllResult, std::string> convert_all(
    const ConvertAllContext& context, const std::vector<std::string>& base_directories) {
  auto snapshot =
      context.app_config.with([](const infra::config::AppConfig& live) { return live; });
  if (!snapshot) return std::unexpected(snapshot.error());
  // The active plan is applied to this run's copy only: the stored settings stay as they are.
  const infra::config::AppConfig settings = infra::config::apply_active_plan(*snapshot);
  const auto vips_path = infra::vips::resolve_vips(settings, context.vips_locations);
  if (!vips_path) return std::unexpected(std::string(kVipsMissingText));

  // A poisoned queue lock leaves the queued files where they are and runs an empty batch.
  std::vector<infra::work::QueueItem> items =
      context.queue.items
          .with(
              [](std::vector<infra::work::QueueItem>& queued) { return std::exchange(queued, {}); })
          .value_or(std::vector<infra::work::QueueItem>{});
  std::stop_source token;
  // A poisoned slot keeps the token unpublished: this batch then cannot be stopped.
  (void)context.queue.cancel.with([&](std::optional<std::stop_source>& slot) { slot = token; });
  const auto result =
      processor::run_batch({.events = context.events,
                            .settings = settings,
                            .vips_path = *vips_path,
                            .base_directories = base_directories,
                            .help_cache = *context.queue.shared_map,
                            .cancel = token.get_token(),
                            .permits = context.permits,
                            .workers_done =
                                [&context] {
                                  // Emptied whichever batch's token it holds.
                                  (void)context.queue.cancel.with(
                                      [](std::optional<std::stop_source>& slot) { slot.reset(); });
                                },
                            .output_written = list_output(context.listed)},
                           std::move(items));
  return result;
}

Answered<infra::processor::ConvertAllResult> convert_all_body(App& app, AppState& state,
                                                              const ConvertAllArgs& args) {
  // A watch folder whose disk is back is watched again from here on, without a settings save.
  rewatch_returned_folders(app);
  return convert_all({.events = app.shell(),
                      .app_config = state.app_config,
                      .queue = state.conversion_queue,
                      .vips_locations = vips::vips_locations(app),
                      .permits = 0,
                      .listed = &context::listed_files()},
                     args.base_directories);
}

}  // namespace glimmerfold::commands
