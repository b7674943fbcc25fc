#include "infra/vips/run_command.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <vector>

#include "platform/no_space.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "platform/processors.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::vips {
namespace {

// A line of vips' standard error without the "(vips:PID): VIPS-WARNING **: HH:MM:SS.mmm: "
// lead-in that GLib puts before every warning.
std::string_view bare_message(std::string_view line) {
  line = platform::trim_unicode_space(line);
  if (const auto at = line.find("**: "); at != std::string_view::npos) {
    line.remove_prefix(at + 4);
    const auto colon = line.find(": ");
    if (colon != std::string_view::npos && colon <= 12 &&
        line.substr(0, colon).find_first_not_of("0123456789:.") == std::string_view::npos)
      line.remove_prefix(colon + 2);
  }
  return platform::trim_unicode_space(line);
}

// At most this many bytes of a tool's standard error reach an error text.
constexpr std::size_t kDetailBytes = 400;

// The start of `text` cut at a character boundary, at most `max_bytes` long.
std::string_view utf8_head(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

}  // namespace

std::string tool_error_detail(std::string_view err) {
  // The lines that say what failed lead; the warnings a loader printed on the way (thousands,
  // for a broken file) only stand in when nothing else was said.
  std::string errors, last_warning;
  std::vector<std::string_view> said;
  std::size_t pos = 0;
  while (pos < err.size()) {
    auto end = err.find('\n', pos);
    if (end == std::string_view::npos) end = err.size();
    const std::string_view raw = err.substr(pos, end - pos);
    pos = end + 1;
    const std::string_view line = bare_message(raw);
    if (line.empty()) continue;
    if (raw.contains("-WARNING **")) {
      last_warning = line;
      continue;
    }
    if (errors.size() > 2 * kDetailBytes) continue;  // enough said
    // A loader repeats its complaint for every strip it could not read (and GLib carries a
    // warning's second line on a line of its own): once is enough.
    if (std::ranges::find(said, line) != said.end()) continue;
    said.push_back(line);
    if (!errors.empty()) errors += "; ";
    errors += line;
  }
  const std::string_view detail = errors.empty() ? std::string_view(last_warning) : errors;
  if (detail.size() <= kDetailBytes) return std::string(detail);
  const auto head = utf8_head(detail, kDetailBytes / 2);
  return std::string(head) + " \u2026 " +
         std::string(platform::utf8_tail(detail.substr(head.size()), kDetailBytes / 2));
}

std::optional<std::string> damaged_read_warning(std::string_view err) {
  // What the loaders say when the file ends early or its data is broken: they go on with what
  // they have and exit with 0.
  static constexpr std::string_view kMarks[] = {"premature end", "not enough data", "truncated",
                                                "read error",    "error in tile",   "corrupt",
                                                "unexpected end"};
  std::size_t pos = 0;
  while (pos < err.size()) {
    auto end = err.find('\n', pos);
    if (end == std::string_view::npos) end = err.size();
    const auto line = bare_message(err.substr(pos, end - pos));
    pos = end + 1;
    const std::string folded = platform::ascii_lower(line);
    // Stray bytes between markers are common in camera files and harm no pixel.
    if (folded.contains("extraneous bytes")) continue;
    for (const auto mark : kMarks)
      if (folded.contains(mark)) return std::string(line);
  }
  return std::nullopt;
}

unsigned vips_concurrency_for(std::size_t parallel_jobs) {
  const std::size_t cores = std::max(1u, platform::usable_processors());
  const std::size_t jobs = std::max<std::size_t>(1, parallel_jobs);
  // Rounded up: three jobs on eight processors share nine threads rather than leave two idle.
  return static_cast<unsigned>((cores + jobs - 1) / jobs);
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
                                                  unsigned concurrency,
                                                  const std::optional<Modules>& modules) {
  // A bare file name or a root has no folder to make.
  if (auto parent = output.parent_path(); !parent.empty() && output.has_relative_path()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return std::unexpected(platform::os_error_text(ec));
  }
  std::vector<std::pair<std::string, std::string>> env = {
      {"VIPS_CONCURRENCY",
       std::to_string(concurrency == 0 ? vips_concurrency_now() : concurrency)}};
  platform::ProcessRequest request{.program = vips,
                                   .args = {args.begin(), args.end()},
                                   .env = std::move(env),
                                   .memory_limit = platform::tool_memory_limit()};
  if (modules)
    request.prepare = [&](const std::filesystem::path& folder) {
      return module_home(vips, *modules, folder);
    };
  auto result = platform::run_process(request);
  if (!result) return std::unexpected(result.error().message);
  const std::string operation = args.empty() ? std::string() : args.front();
  const std::string err = platform::utf8_lossy(result->err);
  // The cause leads and the tool's step follows: a damaged input is the file's fault, whichever
  // step of the tool tripped over it.
  if (result->succeeded()) {
    // Warnings on standard error are dropped, except the ones that say the input was damaged:
    // a result made from a broken read must never pass for the file.
    if (auto damage = damaged_read_warning(err))
      return std::unexpected(fmt::format("the file is damaged: {} (vips {})", *damage, operation));
    return {};
  }

  // A write that found no room says so (the savers give the system's text, or JPEG's own), or the
  // folder shows it: then the full folder is the message, not the tool's lines about its write.
  const auto folder = output.parent_path();
  if (err.contains("No space left on device") || err.contains("Disk quota exceeded") ||
      err.contains("out of disk space") || platform::folder_nearly_full(folder))
    return std::unexpected(fmt::format("{} (vips {} failed)",
                                       platform::full_folder_text(folder.empty() ? "." : folder),
                                       operation));
  const std::string detail = tool_error_detail(err);
  if (detail.empty())
    return std::unexpected(fmt::format("vips {} failed: exit status {}", operation,
                                       platform::exit_status_text(*result)));
  if (damaged_read_warning(err))
    return std::unexpected(
        fmt::format("the file is damaged: {} (vips {} failed)", detail, operation));
  return std::unexpected(fmt::format("{} (vips {} failed)", detail, operation));
}

}  // namespace glimmerfold::infra::vips
