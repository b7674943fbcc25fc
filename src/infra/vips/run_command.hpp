#pragma once
// Runs one vips command line (an argument vector from the builders) and turns its end into
// success or one error text for logs, notices and progress events.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "infra/vips/modules.hpp"

namespace glimmerfold::infra::vips {

// Threads one vips child may use when `parallel_jobs` children run at the same time: the
// processors shared out, rounded up (at least 1).
unsigned vips_concurrency_for(std::size_t parallel_jobs);

// The warning line (without GLib's lead-in) by which a loader says that it read a damaged or
// cut-off file, or none.
std::optional<std::string> damaged_read_warning(std::string_view standard_error);

// One bounded line from a tool's standard error: its error lines (joined with "; ", each said
// once), else its last warning, without GLib's lead-ins; at most about 400 bytes, the middle cut
// out.
std::string tool_error_detail(std::string_view standard_error);

// One file job of this process (a batch's or a watched file's), counted as running while the
// object lives, so that each vips child gets its share of the processors among the jobs that
// really run rather than among the permits a batch could use.
class RunningVipsJob {
 public:
  RunningVipsJob();
  ~RunningVipsJob();
  RunningVipsJob(const RunningVipsJob&) = delete;
  RunningVipsJob& operator=(const RunningVipsJob&) = delete;
};

// Threads for a vips child that starts now: vips_concurrency_for(the jobs running).
unsigned vips_concurrency_now();

// Creates the parent folder of `output` (with missing ancestors), then runs `vips` with `args`
// and VIPS_CONCURRENCY set to `concurrency`, or with 0 to vips_concurrency_now() as the child
// starts, so that parallel jobs do not oversubscribe the processors. Blocks the calling worker
// until the child has exited and both pipes are read; never kills the child (only the program's
// end does, platform::end_all_processes, and the call then fails). Errors, the cause
// first: the operating-system text when the folder cannot be made or the tool not started;
// "{trimmed standard error} (vips {op} failed)", with "the file is damaged: " before it when the
// tool's lines say that the input is damaged; "vips {op} failed: exit status {status}" when
// standard error is blank; "the file is damaged: {warning} (vips {op})" when the tool exited with
// 0 but warned of a damaged input. With `modules`, vips loads only those of its plug-in modules
// (module_home, in the child's own private folder), when it can.
std::expected<void, std::string> run_vips_command(
    const std::filesystem::path& vips, std::span<const std::string> args,
    const std::filesystem::path& output, unsigned concurrency = 1,
    const std::optional<Modules>& modules = std::nullopt);

}  // namespace glimmerfold::infra::vips
