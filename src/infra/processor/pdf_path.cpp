/*
 * Turns a queued PDF into its result, either by a plain copy or by running Ghostscript over the
 * backup with an ordered list of settings, until one attempt fits the byte target or the list
 * ends. The smallest attempt must pass a page-count check before it is copied from the temporary
 * folder to the output, and the revert rule has the last word. The path functions work out the
 * same names without running the job, so they must branch on the same conditions as process_pdf.
 */
#include "infra/processor/pdf_path.hpp"

#include <fmt/format.h>

#include <system_error>

#include "infra/pdf/encryption.hpp"
#include "infra/pdf/ghostscript.hpp"
#include "infra/processor/events.hpp"
#include "infra/processor/naming.hpp"
#include "infra/processor/outcome.hpp"
#include "infra/processor/work_files.hpp"
#include "infra/work/temp_dir.hpp"
#include "infra/work/uuid.hpp"
#include "log.hpp"
#include "platform/error_codes.hpp"
#include "platform/fs.hpp"
#include "platform/os_error.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::processor {
namespace fs = std::filesystem;
namespace {

constexpr std::uint32_t kResolutions[] = {150, 120, 96, 72};

// A target of 0 bytes counts as none, even when enabled.
bool target_active(const config::AppConfig& s) {
  return s.target_size.enabled && s.target_size.bytes > 0;
}

std::string resolution_text(const std::optional<std::uint32_t>& r) {
  return r ? fmt::format("Some({})", *r) : std::string("None");
}

// Holds only a path: each exit must delete the file or hand it on.
struct Best {
  fs::path path;
  std::uint64_t size = 0;
};

// The smallest attempt's file, or none; every other attempt file is gone by the time this
// returns.
std::expected<std::optional<Best>, std::string> run_attempts(const FileJobInput& in,
                                                             const fs::path& gs,
                                                             const fs::path& work_dir) {
  const auto log = glimmerfold::log::get(pdf::kLogTarget);
  const auto attempts = pdf_attempt_list(in.settings);
  const std::string uuid = work::new_uuid_v4();
  std::optional<Best> best;
  const auto drop_best = [&] {
    if (best) pdf::remove_file_quiet(best->path);
    best.reset();
  };
  for (std::size_t n = 0; n < attempts.size(); ++n) {
    const auto& attempt = attempts[n];
    if (in.cancel.stop_requested()) {
      drop_best();
      return std::unexpected(std::string(platform::kCancelled));
    }
    // The uuid keeps jobs that share the temporary folder apart, n the attempts of one job.
    const fs::path file = work_dir / fmt::format("glimmerfold.pdf.{}.{}.pdf", uuid, n);
    const auto ran = pdf::run_pdfwrite_attempt(
        {.program = gs,
         .args = pdf::build_pdfwrite_args(in.item.backup_path, file, attempt.preset,
                                          attempt.resolution),
         .output = file,
         .time_limit = pdf::kAttemptTimeLimit,
         .stop = in.cancel});
    if (!ran) {
      pdf::remove_file_quiet(file);
      const std::string& e = ran.error();
      // A timeout ends the run instead of moving on to the next attempt; with a best in hand it is
      // no failure.
      if (e == pdf::kGsTimeout) {
        if (!best) return std::unexpected(e);
        log->warn("pdf compress attempt timed out, keeping best so far");
        break;
      }
      // Stopped: the attempt's failure is the stop's, whatever its text.
      if (in.cancel.stop_requested()) {
        drop_best();
        return std::unexpected(std::string(platform::kCancelled));
      }
      // A failed first attempt is fatal. It returns here, so from n = 1 on there is a best to fall
      // back on and an ordinary failure is only logged.
      if (!best && n == 0) return std::unexpected(e);
      log->warn("pdf compress attempt {}/{} failed: {}", attempt.preset,
                resolution_text(attempt.resolution), e);
      continue;
    }
    const std::uint64_t size = platform::file_size_or_zero(file);
    // On equal sizes the earlier attempt stays. Sizes 900, 950, 700 delete the second file, then
    // the first, and keep the third.
    if (!best) {
      best = Best{file, size};
    } else if (size >= best->size) {
      pdf::remove_file_quiet(file);
    } else {
      pdf::remove_file_quiet(best->path);
      best = Best{file, size};
    }
    // The attempt that fits is also the best: an earlier one at least as small would have ended
    // the loop before it.
    if (target_active(in.settings) && size <= in.settings.target_size.bytes) break;
  }
  return best;
}

}  // namespace

// The configured preset comes first and is the whole list without a target. With both options on
// and two fallbacks, the list holds 1 + 2 + 4 = 7 attempts.
std::vector<PdfAttempt> pdf_attempt_list(const config::AppConfig& settings) {
  std::vector<PdfAttempt> list{{pdf::normalize_pdf_preset(settings.pdf_preset), std::nullopt}};
  if (!target_active(settings)) return list;
  if (settings.target_size.allow_quality)
    for (auto& preset : pdf::pdf_preset_fallbacks(list.front().preset))
      list.push_back({std::move(preset), std::nullopt});
  if (settings.target_size.allow_downscale) {
    // A copy, since push_back may move the list's storage and leave a reference dangling. The
    // resolutions go with the last fallback, or with the configured preset when there is none.
    const std::string last = list.back().preset;
    for (const auto dpi : kResolutions) list.push_back({last, dpi});
  }
  return list;
}

bool pdf_copies_source(const config::AppConfig& settings) {
  return !settings.convert_enable && !target_active(settings);
}

fs::path pdf_output_path(const config::AppConfig& settings, const work::QueueItem& item,
                         const std::vector<std::string>& base_directories) {
  if (pdf_copies_source(settings)) return copy_output_path(settings, item, base_directories);
  return output_file_path(settings, item.name, kPdfFormat, std::nullopt, item.source_path,
                          base_directories);
}

// Whether the second path is written depends on sizes unknown before the job runs, so it is listed
// whenever a revert is possible. The false matches process_pdf, which leaves made_anew unset.
std::vector<fs::path> pdf_output_paths(const config::AppConfig& settings,
                                       const work::QueueItem& item,
                                       const std::vector<std::string>& base_directories) {
  std::vector<fs::path> paths{pdf_output_path(settings, item, base_directories)};
  if (pdf_copies_source(settings) ||
      !may_revert(settings.target_size, item.source_path, kPdfFormat, false))
    return paths;
  auto dest = revert_destination(settings, item, paths.front(), kPdfFormat, base_directories);
  if (dest != paths.front()) paths.push_back(std::move(dest));
  return paths;
}

JobResult process_pdf(const FileJobInput& in) {
  const auto& s = in.settings;
  const auto& item = in.item;
  if (pdf_copies_source(s)) {
    auto copied = copy_source_to_output(s, item, in.base_directories, in.claims);
    if (!copied) return std::unexpected(copied.error());
    return JobSuccess{.saved = 0, .format = std::string(kPdfFormat), .written = std::move(*copied)};
  }
  // A protected file stays as it is: a rewrite would drop its protection.
  const auto encrypted = pdf::is_encrypted_pdf(item.backup_path);
  if (!encrypted)
    return std::unexpected(fmt::format("read {} failed: {}",
                                       platform::path_display(item.source_path),
                                       platform::os_error_text(encrypted.error())));
  if (*encrypted) return std::unexpected(std::string(pdf::kPdfEncrypted));
  const auto gs = pdf::resolve_ghostscript(s);
  if (!gs) return std::unexpected(pdf::gs_not_found());
  const fs::path out = pdf_output_path(s, item, in.base_directories);
  // The name is claimed before Ghostscript runs, so a clash costs no attempts.
  if (in.claims)
    if (auto claimed = in.claims->claim(out, item.source_path); !claimed)
      return std::unexpected(claimed.error());
  if (in.cancel.stop_requested()) return std::unexpected(std::string(platform::kCancelled));
  const auto work_dir = work::ensure_app_temp_dir();
  if (!work_dir) return std::unexpected(work_dir.error());

  const auto best = run_attempts(in, *gs, *work_dir);
  if (!best) return std::unexpected(best.error());
  if (!*best) return std::unexpected(std::string("ghostscript produced no output"));
  // Checked while the result is still a work file, so one that fails never reaches the output.
  if (auto pages = pdf::check_page_count(*gs, item.backup_path, (*best)->path, in.cancel); !pages) {
    pdf::remove_file_quiet((*best)->path);
    return std::unexpected(pages.error());
  }

  // Held rather than returned at once, so that the work file is removed on failure as well as on
  // success.
  std::expected<void, std::string> written;
  std::error_code ec;
  if (const auto folder = out.parent_path(); !folder.empty()) fs::create_directories(folder, ec);
  if (ec) {
    written = std::unexpected(fmt::format("create folder {} failed: {}",
                                          platform::path_display(out.parent_path()),
                                          platform::os_error_text(ec)));
  } else if (auto c = copy_into_place((*best)->path, out, source_file(item)); !c) {
    written = std::unexpected(fmt::format("write pdf output failed: {}", c.error()));
  }
  pdf::remove_file_quiet((*best)->path);
  if (!written) return std::unexpected(written.error());

  // Runs last because it measures the file at out. Without source_facts the backup's bytes go back
  // whole: with no target, a 2.3 MB result of a 2.0 MB .pdf source is replaced by them.
  return revert_if_larger(
      in,
      {.path = out, .format = kPdfFormat, .revert_log = "pdf result larger than source, reverted"});
}

}  // namespace glimmerfold::infra::processor
