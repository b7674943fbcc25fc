// The parts of the Ghostscript driver that start a child process.

#include <fmt/format.h>

#include <charconv>
#include <system_error>
#include <utility>

#include "infra/pdf/ghostscript.hpp"
#include "log.hpp"
#include "platform/error_codes.hpp"
#include "platform/find_program.hpp"
#include "platform/fs.hpp"
#include "platform/no_space.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::pdf {
namespace {

// A configured program that never answers "-v" must not hold a job forever.
constexpr std::chrono::seconds kProbeTimeLimit{30};

constexpr std::string_view kMissingOutput =
    "ghostscript reported success but output file is missing";

bool is_existing_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);  // follows links
}

// Ghostscript 10 opens an encrypted file, prints this on standard error, writes a blank PDF and
// exits with 0; that outcome is the encryption error, never a result.
bool reports_password_needed(const platform::ProcessResult& result) {
  return platform::ascii_lower(result.err).contains("requires a password") ||
         platform::ascii_lower(result.out).contains("requires a password");
}

// Ghostscript reads past a damaged file as far as it can, says so in "**** Error" lines (even
// with -dQUIET) and exits with 0, often with a blank page: such a result is never the file.
std::optional<std::string> damage_report(const platform::ProcessResult& result) {
  for (const std::string* stream : {&result.out, &result.err}) {
    const std::string text = platform::utf8_lossy(*stream);
    std::string_view rest = text;
    while (!rest.empty()) {
      const auto eol = rest.find('\n');
      const std::string_view line = platform::trim_unicode_space(rest.substr(0, eol));
      rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 1);
      if (line.starts_with("**** Error") || line.contains("No pages will be processed")) {
        std::string_view message = line;
        while (message.starts_with('*')) message.remove_prefix(1);
        return std::string(platform::utf8_tail(platform::trim_unicode_space(message), 200));
      }
    }
  }
  return std::nullopt;
}

// A PostScript string holding any bytes: hexadecimal, so that no character of a file name can end
// the string or add to the program.
std::string postscript_hex_string(std::string_view bytes) {
  std::string out = "<";
  for (const char c : bytes) out += fmt::format("{:02x}", static_cast<unsigned char>(c));
  out += '>';
  return out;
}

// The last line of standard output when it is a whole number.
std::optional<std::uint32_t> printed_count(std::string_view out) {
  std::string_view rest = platform::trim_unicode_space(out);
  if (const auto eol = rest.rfind('\n'); eol != std::string_view::npos)
    rest = platform::trim_unicode_space(rest.substr(eol + 1));
  std::uint32_t n = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  if (ec != std::errc{} || end != rest.data() + rest.size() || rest.empty()) return std::nullopt;
  return n;
}

// Runs Ghostscript on a file. Its sandbox (-dSAFER) lets a file read, write and delete anything
// in its temporary folder, which platform::run_process makes fresh, empty and private for each
// run, as for every child; its environment carries no GS_OPTIONS or other setting of the user's
// session.
std::expected<platform::ProcessResult, std::string> run_ghostscript(
    const platform::ProcessRequest& request) {
  auto run = platform::run_process(request);
  if (!run) return std::unexpected(run.error().message);
  return std::move(*run);
}

}  // namespace

std::expected<std::string, std::string> probe_ghostscript(const std::filesystem::path& path) {
  const auto run = platform::run_process({.program = path,
                                          .args = {"-v"},
                                          .env = {},
                                          .working_dir = std::nullopt,
                                          .time_limit = kProbeTimeLimit,
                                          .stop = {}});
  if (!run) return std::unexpected(run.error().message);
  const std::string joined = platform::utf8_lossy(run->out) + platform::utf8_lossy(run->err);
  std::string_view rest = joined;
  while (!rest.empty()) {
    const auto eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (platform::ascii_lower(line).contains("ghostscript"))
      return std::string(platform::trim_unicode_space(line));
  }
  return std::unexpected(map_ghostscript_error(joined, platform::exit_status_text(*run)));
}

std::optional<std::filesystem::path> resolve_ghostscript(const config::AppConfig& settings) {
  return resolve_ghostscript(std::string_view(settings.ghostscript_cmd_path));
}

std::optional<std::filesystem::path> resolve_ghostscript(std::string_view ghostscript_cmd_path) {
  const auto log = glimmerfold::log::get(kLogTarget);
  if (!ghostscript_cmd_path.empty()) {
    const std::filesystem::path configured(ghostscript_cmd_path);
    if (is_existing_file(configured)) {
      if (probe_ghostscript(configured)) return configured;
      log->warn("configured ghostscript_cmd_path is not a usable Ghostscript: {}",
                platform::utf8_lossy(ghostscript_cmd_path));
    } else {
      log->warn("configured ghostscript_cmd_path not found: {}",
                platform::utf8_lossy(ghostscript_cmd_path));
    }
  }
  return platform::find_in_path("gs");
}

std::expected<void, std::string> run_pdfwrite_attempt(const PdfwriteAttempt& attempt) {
  if (const auto folder = attempt.output.parent_path(); !folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
      return std::unexpected(
          fmt::format("create folder {} failed: {}", folder.string(), platform::os_error_text(ec)));
  }
  const auto run = run_ghostscript({.program = attempt.program,
                                    .args = attempt.args,
                                    .env = {},
                                    .working_dir = std::nullopt,
                                    .time_limit = attempt.time_limit,
                                    .stop = attempt.stop,
                                    .memory_limit = platform::tool_memory_limit()});
  if (!run) return std::unexpected(run.error());
  if (run->cancelled) return std::unexpected(std::string(platform::kCancelled));
  if (run->timed_out) return std::unexpected(std::string(kGsTimeout));
  // Ghostscript does not say that a write found no room (a failed page or an "ioerror"): the
  // output's folder shows it.
  const auto failed = !run->succeeded() || damage_report(*run).has_value();
  if (const auto folder = attempt.output.parent_path();
      failed && platform::folder_nearly_full(folder))
    return std::unexpected(fmt::format("ghostscript failed: {}",
                                       platform::full_folder_text(folder.empty() ? "." : folder)));
  if (!run->succeeded())
    return std::unexpected(map_ghostscript_error(run->err, platform::exit_status_text(*run)));
  if (reports_password_needed(*run)) return std::unexpected(std::string(kPdfEncrypted));
  if (auto damage = damage_report(*run))
    return std::unexpected(fmt::format("ghostscript failed: the file is damaged ({})", *damage));
  if (!is_existing_file(attempt.output)) return std::unexpected(std::string(kMissingOutput));
  return {};
}

std::expected<std::uint32_t, std::string> count_pdf_pages(const std::filesystem::path& program,
                                                          const std::filesystem::path& pdf,
                                                          std::stop_token stop) {
  // The file is named relative to its folder: Ghostscript's read permission list splits at ':',
  // which a folder's name may hold.
  const std::string name = pdf.filename().native();
  const auto folder = pdf.parent_path();
  const auto run = run_ghostscript(
      {.program = program,
       .args = {"-q", "-dNODISPLAY", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                "--permit-file-read=" + name, "-c",
                postscript_hex_string(name) + " (r) file runpdfbegin pdfpagecount = quit"},
       .env = {},
       .working_dir = folder.empty() ? std::nullopt : std::optional(folder),
       .time_limit = kAttemptTimeLimit,
       .stop = stop,
       .memory_limit = platform::tool_memory_limit()});
  if (!run) return std::unexpected(run.error());
  if (run->cancelled) return std::unexpected(std::string(platform::kCancelled));
  if (run->timed_out) return std::unexpected(std::string(kGsTimeout));
  if (reports_password_needed(*run)) return std::unexpected(std::string(kPdfEncrypted));
  const auto count = run->succeeded() ? printed_count(run->out) : std::nullopt;
  if (count && *count > 0) return *count;
  std::string detail;
  if (auto damage = damage_report(*run)) {
    detail = *damage;
  } else if (!run->succeeded()) {
    detail = platform::exit_status_text(*run);
  } else {
    detail = "no pages found";
  }
  return std::unexpected(
      fmt::format("ghostscript failed: the page count of the file cannot be read ({})", detail));
}

std::expected<void, std::string> check_page_count(const std::filesystem::path& program,
                                                  const std::filesystem::path& source,
                                                  const std::filesystem::path& output,
                                                  std::stop_token stop) {
  const auto before = count_pdf_pages(program, source, stop);
  if (!before) return std::unexpected(before.error());
  const auto after = count_pdf_pages(program, output, stop);
  if (!after) return std::unexpected(after.error());
  if (*after < *before)
    return std::unexpected(
        fmt::format("ghostscript failed: the file is damaged (the result has {} of its {} pages)",
                    *after, *before));
  return {};
}

}  // namespace glimmerfold::infra::pdf
