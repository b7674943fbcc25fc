#pragma once
// Questions put to the installed vips tool: its version, an operation's help text (which says
// whether the build has the operation and which options it takes), single header fields of an
// image and whether it has pages. Each probe is one blocking child-process run.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "infra/vips/help_cache.hpp"

namespace glimmerfold::infra::vips {

// The version check runs on the thread that dispatches commands: a picked program that never
// exits must not hold the window longer than this.
inline constexpr std::chrono::seconds kVersionProbeTimeLimit{10};

// "vips -v" with a time limit: the trimmed output, or the start error, the trimmed standard
// error, "vips -v did not answer within N ms" or "vips exited with status {status}".
std::expected<std::string, std::string> probe_vips_version(
    const std::filesystem::path& vips,
    std::chrono::milliseconds time_limit = kVersionProbeTimeLimit);

// "vips OP --help-operation" when that exits 0 with output; else whatever "vips OP" prints
// (standard output, then standard error); empty when vips cannot be started.
std::string probe_operation_help(const std::filesystem::path& vips, std::string_view op);

// probe_operation_help through the cache; the lock is never held while vips runs. A poisoned
// cache is passed by: the probed text is returned and not stored.
std::string vips_operation_help(HelpCache& cache, const std::filesystem::path& vips,
                                std::string_view op);

// Whether a help text says "usage:" (ASCII letters compared without case): the build has the op.
bool help_text_has_usage(std::string_view help);

// Appends "--NAME" and `value` when `name` is empty or occurs in `help` (plain, case-sensitive
// substring test); otherwise appends nothing.
void add_supported_option(std::string_view help, std::string_view name,
                          std::vector<std::string>& args, std::string value);

// The header tool beside the given vips: same folder, named "vipsheader".
std::filesystem::path vipsheader_path(const std::filesystem::path& vips);

// One numeric header field ("width", "height", "bands", "n-pages") as printed by
// "vipsheader IMAGE -f FIELD"; none when the tool fails or prints no unsigned 32-bit number.
std::optional<std::uint32_t> vips_header_field(const std::filesystem::path& vips,
                                               const std::filesystem::path& image,
                                               std::string_view field);

// What "vipsheader IMAGE -a" printed on standard output: a "name: value" line per field.
struct HeaderFields {
  bool succeeded = false;  // the tool ran and exited 0
  std::string text;
  // The value of the field called `name`; empty when there is none.
  std::string_view field(std::string_view name) const;
};
// A job's read passes its stop token and a bound past which the read counts as stuck; the
// probes pass neither.
struct HeaderRead {
  std::stop_token stop{};
  std::optional<std::chrono::milliseconds> time_limit{};
};
HeaderFields header_fields(const std::filesystem::path& vips, const std::filesystem::path& image,
                           HeaderRead read = {});

// Whether "vipsheader IMAGE -a" reports a page count other than "n-pages: 0".
bool is_multipage_image(const std::filesystem::path& vips, const std::filesystem::path& image);

// Whether every page of a paged image (TIFF, HEIF) has its first page's size, so that vips can
// read them all as one picture ("IMAGE[n=-1]"); a read that fails or is stopped answers no.
bool pages_agree(const std::filesystem::path& vips, const std::filesystem::path& image,
                 HeaderRead read = {});

// Which operations of the watermark stage the build has.
struct WatermarkSupport {
  bool composite2 = false;
  bool gravity = false;
  bool replicate = false;
  bool opacity = false;  // both "linear" and "bandjoin_const"
  bool operator==(const WatermarkSupport&) const = default;
};

WatermarkSupport probe_watermark_support(const std::filesystem::path& vips, HelpCache& cache);

}  // namespace glimmerfold::infra::vips
