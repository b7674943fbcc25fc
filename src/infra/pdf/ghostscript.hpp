#pragma once
// Ghostscript driver: finding and probing the executable, the pdfwrite command line, and the
// mapping of Ghostscript's output to a file's error text. Nothing is cached: every call looks
// at the settings and the disk afresh.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "infra/config/app_config.hpp"
#include "infra/pdf/codes.hpp"
#include "platform/error_codes.hpp"

namespace glimmerfold::infra::pdf {

inline constexpr std::string_view kLogTarget = "glimmerfold_lib::infra::pdf";

// Error codes the interface translates.

// One attempt may run this long before it is ended.
inline constexpr std::chrono::seconds kAttemptTimeLimit{300};

// The Ghostscript executable: the configured path when it is a file that passes the probe,
// else "gs" on PATH (not probed); nothing when neither exists. Problems with the configured
// path are logged as warnings and the search goes on.
std::optional<std::filesystem::path> resolve_ghostscript(const config::AppConfig& settings);
std::optional<std::filesystem::path> resolve_ghostscript(std::string_view ghostscript_cmd_path);

// Runs `path -v` and gives the first output line naming Ghostscript, trimmed; or an error text.
std::expected<std::string, std::string> probe_ghostscript(const std::filesystem::path& path);

// The presets of "-dPDFSETTINGS", highest quality first.
inline constexpr std::array<std::string_view, 4> kPdfPresets = {"prepress", "printer", "ebook",
                                                                "screen"};

// One of kPdfPresets (trimmed, any letter case); anything else gives "ebook".
std::string normalize_pdf_preset(std::string_view preset);

// The presets below the normalised one, next lower first.
std::vector<std::string> pdf_preset_fallbacks(std::string_view preset);

// The pdfwrite argument list (without the program). A resolution asks for downsampling and is
// clamped to 72..300.
std::vector<std::string> build_pdfwrite_args(const std::filesystem::path& input,
                                             const std::filesystem::path& output,
                                             std::string_view preset,
                                             std::optional<std::uint32_t> resolution);

// "-sOutputFile=" and the output path's display text with "%" doubled.
std::string gs_output_file_arg(const std::filesystem::path& output);

// "PDF_ENCRYPTED" when the output speaks of a password or encryption, else
// "ghostscript failed: " and the trimmed output's last 400 bytes (or the fallback when empty).
std::string map_ghostscript_error(std::string_view error_output, std::string_view fallback);

std::string gs_not_found();

// Deletes the file; every failure is ignored.
void remove_file_quiet(const std::filesystem::path& path) noexcept;

// One pdfwrite run of the PDF compression path.
struct PdfwriteAttempt {
  std::filesystem::path program;  // the resolved Ghostscript
  std::vector<std::string> args;  // from build_pdfwrite_args
  std::filesystem::path output;   // the "-sOutputFile" of `args`
  std::chrono::milliseconds time_limit = kAttemptTimeLimit;
  std::stop_token stop{};  // the batch's cancellation; a stop ends the child
};

// Runs one attempt on the calling thread. Errors: "cancelled", "GS_TIMEOUT", "PDF_ENCRYPTED",
// "ghostscript failed: ...", "ghostscript reported success but output file is missing", or an
// operating-system error text. A partial output file is left for the caller to delete.
std::expected<void, std::string> run_pdfwrite_attempt(const PdfwriteAttempt& attempt);

// The number of pages Ghostscript finds in a PDF (after any repair it makes of a damaged file).
// Errors: "cancelled", "GS_TIMEOUT", "PDF_ENCRYPTED", or "ghostscript failed: the page count of
// the file cannot be read (...)" when Ghostscript gives no count or a count of 0.
std::expected<std::uint32_t, std::string> count_pdf_pages(const std::filesystem::path& program,
                                                          const std::filesystem::path& pdf,
                                                          std::stop_token stop = {});

// Fails unless the output of pdfwrite has as many pages as its source. Ghostscript repairs some
// damaged files without a word and drops what it could not read: a result that lost pages is
// never the file. Errors as count_pdf_pages, or "ghostscript failed: the file is damaged (the
// result has N of its M pages)".
std::expected<void, std::string> check_page_count(const std::filesystem::path& program,
                                                  const std::filesystem::path& source,
                                                  const std::filesystem::path& output,
                                                  std::stop_token stop = {});

}  // namespace glimmerfold::infra::pdf
