/*
 * Runs the vips and vipsheader programs as child processes and turns what they print into answers:
 * a version, help texts, header values, and yes or no for pages and operations. Help texts go
 * through the caller's HelpCache, so an answer once stored spares a second run. The two page
 * questions build on the full header dump of header_fields. A tool that cannot be started gives an
 * error, an empty text or a "no", depending on the function, and the watermark probe rests on the
 * help texts alone.
 */
#include "infra/vips/probes.hpp"

#include <fmt/format.h>

#include <charconv>
#include <utility>

#include "platform/process.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::vips {
namespace {

// Probes compute nothing; one thread each keeps them light beside running jobs.
std::expected<platform::ProcessResult, platform::ProcessError> run_tool(
    const std::filesystem::path& program, std::vector<std::string> args) {
  return platform::run_process(
      {.program = program, .args = std::move(args), .env = {{"VIPS_CONCURRENCY", "1"}}});
}

std::string text_of(std::string_view bytes) {
  return platform::utf8_lossy(bytes);
}

std::string trimmed(std::string_view bytes) {
  // The trimmed view may point into the temporary that text_of returns, so it is copied into a
  // string before this statement ends.
  return std::string(platform::trim_unicode_space(text_of(bytes)));
}

}  // namespace

std::expected<std::string, std::string> probe_vips_version(const std::filesystem::path& vips,
                                                           std::chrono::milliseconds time_limit) {
  auto r = platform::run_process({.program = vips,
                                  .args = {"-v"},
                                  .env = {{"VIPS_CONCURRENCY", "1"}},
                                  .working_dir = std::nullopt,
                                  .time_limit = time_limit,
                                  .stop = {}});
  if (!r) return std::unexpected(r.error().message);
  // Tested before the output, so that what a stopped program had printed by then does not pass for
  // a version.
  if (r->timed_out)
    return std::unexpected(fmt::format("vips -v did not answer within {} ms", time_limit.count()));
  // Needs both text and exit status 0. A run that exits with 0 but prints only blanks falls
  // through to the error branches.
  if (auto out = trimmed(r->out); !out.empty() && r->succeeded()) return out;
  if (auto err = trimmed(r->err); !err.empty()) return std::unexpected(err);
  return std::unexpected("vips exited with status " + platform::exit_status_text(*r));
}

std::string probe_operation_help(const std::filesystem::path& vips, std::string_view op) {
  if (auto r = run_tool(vips, {std::string(op), "--help-operation"}); r && r->succeeded()) {
    // Output and error streams are joined, so the text is found on whichever one the tool used.
    if (auto text = text_of(r->out + r->err); !text.empty()) return text;
  }
  // The exit status is not looked at here: an operation called without its arguments may fail and
  // still print its usage.
  auto r = run_tool(vips, {std::string(op)});
  if (!r) return {};
  return text_of(r->out + r->err);
}

std::string vips_operation_help(HelpCache& cache, const std::filesystem::path& vips,
                                std::string_view op) {
  // The path is part of the key, as in "/usr/bin/vips::linear", so two installed builds do not
  // share answers.
  const std::string key = platform::path_display(vips) + "::" + std::string(op);
  std::optional<std::string> cached;
  // The text is copied out under the lock, because another thread may replace the entry as soon as
  // the lock is released.
  cache.with_lock([&](HelpCache::Entries& entries) {
    if (auto it = entries.find(key); it != entries.end()) cached = it->second;
  });
  if (cached) return *cached;
  std::string text = probe_operation_help(vips, op);
  // Two callers that missed together both probe; the later insertion wins.
  cache.with_lock([&](HelpCache::Entries& entries) { entries.insert_or_assign(key, text); });
  return text;
}

bool help_text_has_usage(std::string_view help) {
  return platform::ascii_lower(help).find("usage:") != std::string::npos;
}

void add_supported_option(std::string_view help, std::string_view name,
                          std::vector<std::string>& args, std::string value) {
  if (!name.empty() && help.find(name) == std::string_view::npos) return;
  // Name and value become two separate arguments: "Q" with "80" gives "--Q" "80", not "--Q=80".
  args.push_back("--" + std::string(name));
  args.push_back(std::move(value));
}

std::filesystem::path vipsheader_path(const std::filesystem::path& vips) {
  return vips.parent_path() / "vipsheader";
}

std::optional<std::uint32_t> vips_header_field(const std::filesystem::path& vips,
                                               const std::filesystem::path& image,
                                               std::string_view field) {
  auto r = run_tool(vipsheader_path(vips), {image.string(), "-f", std::string(field)});
  if (!r || !r->succeeded()) return std::nullopt;
  const std::string out = trimmed(r->out);
  std::string_view digits(out);
  // std::from_chars accepts no leading plus sign, so one is taken off by hand.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  // Rejects a minus, a second plus and trailing text: "-1" and "12 px" both give none.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Catches digits too large for the type: 4294967296 is out of range and gives none rather than a
  // wrapped value.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::string_view HeaderFields::field(std::string_view name) const {
  // The leading newline ties the match to the start of a line, so "width" is not found inside
  // "xwidth: 5". The first line of the dump has no newline before it and so cannot match.
  const std::string lead = fmt::format("\n{}: ", name);
  const auto at = text.find(lead);
  if (at == std::string::npos) return {};
  const auto from = at + lead.size();
  // On a last line without a newline, find gives npos and substr cuts the huge length to the rest
  // of the text. The view points into `text` and must not outlive it.
  return std::string_view(text).substr(from, text.find('\n', from) - from);
}

HeaderFields header_fields(const std::filesystem::path& vips, const std::filesystem::path& image,
                           HeaderRead read) {
  auto r = platform::run_process({.program = vipsheader_path(vips),
                                  .args = {image.string(), "-a"},
                                  .env = {{"VIPS_CONCURRENCY", "1"}},
                                  .time_limit = read.time_limit,
                                  .stop = std::move(read.stop)});
  if (!r) return {};
  // The text is kept even when the tool failed, which is_multipage_image relies on.
  return {.succeeded = r->succeeded(), .text = text_of(r->out)};
}

bool is_multipage_image(const std::filesystem::path& vips, const std::filesystem::path& image) {
  // Only standard output counts, whatever the exit code.
  const std::string out = header_fields(vips, image).text;
  if (out.find("n-pages: 0") != std::string::npos) return false;
  return out.find("n-pages") != std::string::npos;
}

bool pages_agree(const std::filesystem::path& vips, const std::filesystem::path& image,
                 HeaderRead read) {
  // "[n=-1]" asks the loader for all pages as one tall image. It refuses pages of differing size,
  // so the exit status alone is the answer.
  return header_fields(vips, image.string() + "[n=-1]", std::move(read)).succeeded;
}

WatermarkSupport probe_watermark_support(const std::filesystem::path& vips, HelpCache& cache) {
  auto has = [&](std::string_view op) {
    return help_text_has_usage(vips_operation_help(cache, vips, op));
  };
  WatermarkSupport s;
  s.composite2 = has("composite2");
  s.gravity = has("gravity");
  s.replicate = has("replicate");
  // Opacity takes two operations. When "linear" is missing, "bandjoin_const" is not asked for.
  s.opacity = has("linear") && has("bandjoin_const");
  return s;
}

}  // namespace glimmerfold::infra::vips
