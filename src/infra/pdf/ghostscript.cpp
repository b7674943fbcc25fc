/*
 * Prepares the text handed to Ghostscript and words the text it gives back, without starting a
 * process itself. Preset names go through normalize_pdf_preset before use, so the argument list
 * and the fallback list agree on what a spelling means. The argument list ends up in a pdfwrite
 * run, whose error output comes back through map_ghostscript_error. The functions share no state
 * beyond the constants, and the order of kPdfPresets decides what counts as a lower preset.
 */
#include "infra/pdf/ghostscript.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <system_error>

#include "platform/text.hpp"

namespace glimmerfold::infra::pdf {
namespace {

constexpr std::string_view kDefaultPreset = "ebook";

// Arguments every pdfwrite run carries, before the preset.
constexpr std::array<std::string_view, 9> kFixedArgs = {
    "-sDEVICE=pdfwrite",
    "-dCompatibilityLevel=1.4",
    "-dNOPAUSE",
    "-dBATCH",
    "-dSAFER",
    "-dQUIET",
    "-dDetectDuplicateImages=true",
    "-dCompressFonts=true",
    "-dSubsetFonts=true",
};

// Downsampling switches; monochrome images get a resolution but no type.
constexpr std::array<std::string_view, 5> kDownsampleArgs = {
    "-dDownsampleColorImages=true",       "-dDownsampleGrayImages=true",
    "-dDownsampleMonoImages=true",        "-dColorImageDownsampleType=/Bicubic",
    "-dGrayImageDownsampleType=/Bicubic",
};
constexpr std::array<std::string_view, 3> kResolutionArgs = {
    "-dColorImageResolution={}", "-dGrayImageResolution={}", "-dMonoImageResolution={}"};

// Both limits are in dots per inch.
constexpr std::uint32_t kMinResolution = 72;
constexpr std::uint32_t kMaxResolution = 300;
constexpr std::size_t kErrorDetailBytes = 400;

std::size_t preset_index(std::string_view normalized) {
  for (std::size_t i = 0; i < kPdfPresets.size(); ++i)
    if (kPdfPresets[i] == normalized) return i;
  // This index must follow "ebook" if kPdfPresets is ever reordered.
  return 2;  // unreachable for normalised names; "ebook"
}

}  // namespace

std::string normalize_pdf_preset(std::string_view preset) {
  const std::string folded = platform::ascii_lower(platform::trim_unicode_space(preset));
  // The result is one of the fixed names, so free text from the settings never reaches the command
  // line as a preset.
  for (auto name : kPdfPresets)
    if (folded == name) return std::string(name);
  return std::string(kDefaultPreset);
}

std::vector<std::string> pdf_preset_fallbacks(std::string_view preset) {
  std::vector<std::string> out;
  // Starting one past the preset leaves it out: "printer" gives "ebook" and "screen", an unknown
  // name counts as "ebook" and gives "screen", and "screen" gives an empty list.
  for (std::size_t i = preset_index(normalize_pdf_preset(preset)) + 1; i < kPdfPresets.size(); ++i)
    out.emplace_back(kPdfPresets[i]);
  return out;
}

std::vector<std::string> build_pdfwrite_args(const std::filesystem::path& input,
                                             const std::filesystem::path& output,
                                             std::string_view preset,
                                             std::optional<std::uint32_t> resolution) {
  std::vector<std::string> args(kFixedArgs.begin(), kFixedArgs.end());
  args.push_back(fmt::format("-dPDFSETTINGS=/{}", normalize_pdf_preset(preset)));
  if (resolution) {
    // A request for 600 becomes 300 and one for 10 becomes 72. Without a resolution none of the
    // downsampling arguments are added and the preset alone decides.
    const auto dpi = std::clamp(*resolution, kMinResolution, kMaxResolution);
    args.insert(args.end(), kDownsampleArgs.begin(), kDownsampleArgs.end());
    // The template is a loop variable, not a compile-time constant, so fmt has to check it at run
    // time.
    for (auto tmpl : kResolutionArgs) args.push_back(fmt::format(fmt::runtime(tmpl), dpi));
  }
  args.push_back(gs_output_file_arg(output));
  args.emplace_back("-f");
  args.push_back(platform::path_display(input));
  return args;
}

// For example, "a%d.pdf" becomes "-sOutputFile=a%%d.pdf", which names one file instead of one for
// each page.
std::string gs_output_file_arg(const std::filesystem::path& output) {
  std::string arg = "-sOutputFile=";
  // A backslash is an ordinary file-name character here and Ghostscript takes it literally.
  for (char c : platform::path_display(output)) {
    if (c == '%') {
      // Ghostscript reads "%d" as a page pattern and "%pipe%" as a device; "%%" is a literal.
      arg += "%%";
    } else {
      arg += c;
    }
  }
  return arg;
}

std::string map_ghostscript_error(std::string_view error_output, std::string_view fallback) {
  // The whole output is searched, not just the tail kept below, so an early password message still
  // decides the code.
  const std::string folded = platform::ascii_lower(error_output);
  if (folded.contains("password") || folded.contains("encrypted"))
    return std::string(kPdfEncrypted);
  // The views below point into this string, so it must outlive them. Converting first lets the
  // trimming and the cut work on valid UTF-8.
  const std::string valid = platform::utf8_lossy(error_output);
  const std::string_view trimmed = platform::trim_unicode_space(valid);
  const std::string_view detail =
      trimmed.empty() ? fallback : platform::utf8_tail(trimmed, kErrorDetailBytes);
  return fmt::format("ghostscript failed: {}", detail);
}

std::string gs_not_found() {
  return std::string(kGsNotFound);
}

void remove_file_quiet(const std::filesystem::path& path) noexcept {
  // Passing an error code selects the overload that does not throw, as noexcept requires; a file
  // that is already gone is not an error.
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace glimmerfold::infra::pdf
