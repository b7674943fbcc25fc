#include "infra/vips/run_command.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "infra/config/json_text.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::vips {

unsigned vips_concurrency_for(std::size_t parallel_jobs) {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(
      std::max<std::size_t>(1, cores / std::max<std::size_t>(1, parallel_jobs)));
}

namespace {
std::atomic<std::size_t> running_jobs{0};
}  // namespace

RunningVipsJob::RunningVipsJob() {
  running_jobs.fetch_add(1);
}

RunningVipsJob::~RunningVipsJob() {
  running_jobs.fetch_sub(1);
}

unsigned vips_concurrency_now() {
  return vips_concurrency_for(running_jobs.load());
}

std::expected<void, std::string> run_vips_command(const std::filesystem::path& vips,
                                                  std::span<const std::string> args,
                                                  const std::filesystem::path& output,
                                                  unsigned concurrency) {
  // A bare file name or a root has no folder to make.
  if (auto parent = output.parent_path(); !parent.empty() && output.has_relative_path()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return std::unexpected(platform::os_error_text(ec));
  }
  auto result = platform::run_process(
      {.program = vips,
       .args = {args.begin(), args.end()},
       .env = {{"VIPS_CONCURRENCY",
                std::to_string(concurrency == 0 ? vips_concurrency_now() : concurrency)}}});
  if (!result) return std::unexpected(result.error().message);
  if (result->succeeded()) return {};  // warnings on standard error are dropped

  const std::string operation = args.empty() ? std::string() : args.front();
  const std::string err = config::utf8_lossy(result->err);
  std::string detail(platform::trim_unicode_space(err));
  if (detail.empty()) detail = "exit status " + platform::exit_status_text(*result);
  return std::unexpected(fmt::format("vips {} failed: {}", operation, detail));
}

}  // namespace glimmerfold::infra::vips
