#include "infra/watcher/watched_job.hpp"

#include <fmt/format.h>

#include "infra/config/plan_settings.hpp"
#include "infra/json/record_value.hpp"
#include "infra/processor/batch.hpp"
#include "infra/processor/image_container.hpp"
#include "infra/processor/job.hpp"
#include "infra/processor/naming.hpp"
#include "infra/processor/outcome.hpp"
#include "infra/processor/pdf_path.hpp"
#include "infra/stat/stat.hpp"
#include "infra/vips/probes.hpp"
#include "infra/vips/run_command.hpp"
#include "infra/work/uuid.hpp"
#include "platform/error_codes.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::watcher {
namespace fs = std::filesystem;

namespace {

// The text after the last "." of the final component; none without one or for a leading only dot.
std::string extension_of(const fs::path& path) {
  std::string name = platform::path_display(path.filename());
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::string stem_of(const fs::path& path) {
  std::string name = platform::path_display(path.filename());
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::string file_label(const fs::path& path) {
  return path.has_filename() ? platform::path_display(path.filename())
                             : platform::path_display(path);
}

template <class Payload>
void emit_event(const WatchServices& services, const platform::Event<Payload>& event,
                const Payload& payload) {
  // A refused event is dropped: the job's work is done either way.
  if (services.events) (void)services.events->emit(event, payload);
}

void emit_watch_error(const WatchServices& services, const std::string& file,
                      const std::string& dir, const std::string& error) {
  emit_event(
      services, kWatchErrorEvent,
      WatchErrorPayload{
          .file = file, .dir = dir, .error = error, .failure = processor::failure_code(error)});
}

// `at` none: the job is still writing them, and its outputs are its own however long it runs.
void register_outputs(RecentOutputs& recent, const std::vector<fs::path>& paths,
                      std::optional<Clock::time_point> at = std::nullopt) {
  auto now = at.value_or(Clock::time_point::max());
  // A poisoned map skips the registration; the job goes on.
  (void)recent.with([&](RecentOutputMap& map) {
    for (const auto& p : paths) map[p] = now;
  });
}

}  // namespace

std::size_t watch_job_permits(const WatchServices& services) {
  return services.job_permits != 0 ? services.job_permits : processor::logical_processors();
}

std::optional<FileSnapshot> read_file_snapshot(const fs::path& path) {
  std::error_code ec;
  auto status = fs::symlink_status(path, ec);
  if (ec || !fs::is_regular_file(status)) return std::nullopt;
  FileSnapshot snapshot;
  snapshot.size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  snapshot.written = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return snapshot;
}

WatchedOutputs watched_job_outputs(const config::AppConfig& settings, const work::QueueItem& item,
                                   bool pdf, const processor::RasterSource& source,
                                   const std::vector<std::string>& bases) {
  std::vector<fs::path> finals;
  if (pdf) {
    finals = processor::pdf_output_paths(settings, item, bases);
  } else {
    // The plan the job will make once its vision stage has done what the settings ask.
    const auto plan = processor::plan_raster(settings, item, source,
                                             processor::expected_vision(settings, source), bases);
    finals.push_back(plan.output);
    for (const auto& size : plan.sizes) finals.push_back(size.path);
    if (plan.revert_output) finals.push_back(*plan.revert_output);
  }
  WatchedOutputs outputs{.output = finals.front(), .written = {}};
  for (const auto& p : finals) outputs.written.push_back(normalize_watch_path(p));
  // The work files that are renamed over the outputs land beside them, in the same folders.
  for (const auto& p : finals) {
    outputs.written.push_back(normalize_watch_path(processor::sharpen_temp_path(p)));
    outputs.written.push_back(normalize_watch_path(processor::wm_temp_path(p)));
  }
  return outputs;
}

void process_watched_file(const WatchJob& job, const WatchServices& services, RecentOutputs& recent,
                          std::stop_token cancel) {
  const std::string file = file_label(job.path);
  const std::string& dir = job.folder.dir;
  const config::Plan* plan = nullptr;
  for (const auto& p : job.settings.plans) {
    if (p.name == job.folder.plan_name) {
      plan = &p;
      break;
    }
  }
  if (!plan) {
    emit_watch_error(services, file, dir, fmt::format("plan '{}' not found", job.folder.plan_name));
    return;
  }
  config::AppConfig settings = config::apply_plan(job.settings, *plan);
  auto vips = vips::resolve_vips(settings, services.vips_locations);
  if (!vips) {
    emit_watch_error(services, file, dir, "libvips not found");
    return;
  }
  std::string ext = extension_of(job.path);
  std::string stem = stem_of(job.path);
  auto item = processor::prepare_queue_item({work::new_uuid_v4(), stem, ext, job.path.string()});
  if (!item) {
    emit_watch_error(services, file, dir, item.error());
    return;
  }
  // The folder in its comparison form, so the job's normalised path keeps its sub-folder.
  std::vector<std::string> bases{normalize_watch_path(dir).string()};
  // Probed as the job probes it: whether the source animates decides whether a cut-out runs.
  const auto container = processor::sniff_file(item->backup_path);
  // Only bytes that are a WebP reach vips's WebP loader by name.
  const auto source = processor::raster_source(item->mime, [&] {
    return container && *container == processor::Container::webp &&
           vips::is_multipage_image(*vips, item->backup_path);
  });
  const bool pdf = container && *container == processor::Container::pdf;
  auto outputs = watched_job_outputs(settings, *item, pdf, source, bases);
  const fs::path& output = outputs.output;
  std::vector<fs::path>& written = outputs.written;
  if (settings.overwrite_target) written.push_back(job.path);
  // Registered before writing, so the notifications of the writes are ignored while it runs ...
  register_outputs(recent, written);
  // ... and again once they are done, so that the window starts when the writing ended: also
  // when the job throws, else its files would be ignored for good.
  struct Reregister {
    RecentOutputs& recent;
    const std::vector<fs::path>& written;
    ~Reregister() { register_outputs(recent, written, Clock::now()); }
  };
  std::optional<Reregister> reregister(std::in_place, recent, written);
  auto started = Clock::now();
  processor::JobResult result = std::unexpected(std::string(platform::kCancelled));
  if (services.file_job) {
    result = services.file_job({settings, *item, *vips, bases, services.help_cache, cancel});
  } else if (services.events && services.help_cache) {
    result = processor::process_file({.events = *services.events,
                                      .settings = settings,
                                      .item = *item,
                                      .vips_path = *vips,
                                      .base_directories = bases,
                                      .help_cache = *services.help_cache,
                                      .cancel = cancel});
  }
  // The file written goes out as the batch's files do; its failure is the watch's own event below.
  if (services.events)
    processor::report_file_end({.events = *services.events, .listed = false}, *item,
                               processor::file_end(result));
  processor::settle_backup_copy(*item, result);
  reregister.reset();
  auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();

  stat::Stat delta;
  delta.time_count = elapsed;
  delta.original_byte_count = static_cast<std::int64_t>(item->size);
  if (result) {
    delta.byte_count = result->saved;
    delta.image_count = 1;
    delta.by_format[result->format] = {1, result->saved};
    stat::record_stats(delta);
    auto output_text = platform::path_display(output);
    std::ranges::replace(output_text, '\\', '/');
    emit_event(services, kWatchProcessedEvent,
               WatchProcessedPayload{.file = file,
                                     .output = std::move(output_text),
                                     .saved_bytes = result->saved,
                                     .plan_name = job.folder.plan_name,
                                     .dir = dir});
  } else {
    delta.fail_count = 1;
    stat::record_stats(delta);
    emit_watch_error(services, file, dir, result.error().text);
  }
}

}  // namespace glimmerfold::infra::watcher
