/*
 * Gives vips a path that is read by the loader the sniffed format calls for, not by one picked
 * from the file's name. A format goes one of three ways: the file itself is returned, it is
 * returned after vipsheader confirms the loader, or a source loader decodes it from standard input
 * into a work file. The second and third ways run child processes and block until they end.
 * Callers must use the returned path, which is either the original or a new file named from
 * work_stem.
 */
#include "infra/processor/judged_read.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <utility>
#include <vector>

#include "infra/vips/builders.hpp"
#include "infra/vips/probes.hpp"
#include "infra/vips/run_command.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::processor {
namespace fs = std::filesystem;
namespace {

using Fail = std::unexpected<std::string>;

// vips's own choice of loader for `file`, as its header tool names it.
std::expected<void, std::string> check_choice(const fs::path& vips, const fs::path& file,
                                              config::InputFormat format, std::string_view loader,
                                              const JudgedReadOptions& options) {
  const auto r = platform::run_process({.program = vips::vipsheader_path(vips),
                                        .args = {"-f", "vips-loader", file.string()},
                                        .env = {{"VIPS_CONCURRENCY", "1"}},
                                        .time_limit = options.time_limit,
                                        .stop = options.stop});
  if (!r) return Fail(r.error().message);
  // The tool ends its answer with a line break, so an untrimmed name would never equal the loader.
  const std::string chosen(platform::trim_unicode_space(platform::utf8_lossy(r->out)));
  if (r->succeeded() && chosen == loader) return {};
  // Checked after the match, so an answer that arrived in full still counts, and before the
  // mismatch text, so a stopped run isn't reported as a bad file.
  if (r->cancelled) return Fail(std::string("cancelled"));
  return Fail(
      fmt::format("{} holds a {} that vips would not read as one ({})",
                  platform::path_display(file), format.title(),
                  r->succeeded() ? chosen : vips::tool_error_detail(platform::utf8_lossy(r->err))));
}

// One run of a source loader on `file` as standard input, into `out`.
std::expected<void, std::string> decode(const fs::path& vips, const fs::path& file,
                                        std::vector<std::string> args, const fs::path& out,
                                        const JudgedReadOptions& options) {
  // Copied before args is moved into the run, because the failure texts below still name the
  // operation.
  const std::string operation = args.front();
  auto r = platform::run_process(
      {.program = vips,
       .args = std::move(args),
       .env = {{"VIPS_CONCURRENCY", std::to_string(vips::vips_concurrency_now())}},
       .standard_input = file,
       .time_limit = options.time_limit,
       .stop = options.stop,
       .memory_limit = platform::tool_memory_limit()});
  if (!r) return Fail(r.error().message);
  const std::string err = platform::utf8_lossy(r->err);
  if (r->succeeded()) {
    // vips can exit with success after reading a broken file and only warn on its error stream, so
    // a zero exit alone isn't accepted.
    if (auto damage = vips::damaged_read_warning(err))
      return Fail(fmt::format("the file is damaged: {} (vips {})", *damage, operation));
    return {};
  }
  // A failed run may leave a partial output. The removal's own error is dropped so that the decode
  // failure is the one reported.
  std::error_code ignored;
  fs::remove(out, ignored);
  const std::string detail = vips::tool_error_detail(err);
  // After a timeout or a stop, the exit status tells more than whatever the tool had printed by
  // then, so the error stream is passed over.
  if (r->timed_out || r->cancelled || detail.empty())
    return Fail(fmt::format("vips {} failed: {}", operation, platform::exit_status_text(*r)));
  return Fail(fmt::format("{} (vips {} failed)", detail, operation));
}

}  // namespace

// Empty when the format has no loader, which judged_read reports as a failure and
// judged_read_of_file as an empty result.
std::optional<std::string_view> judged_loader(config::InputFormat format) {
  if (format.loader().empty()) return std::nullopt;
  return format.loader();
}

// Looks through the tags of the first directory only. Whatever can't be read in full counts as a
// possible slide, so doubt leads to the explicit loader and not to vips's own choice.
bool tiff_may_be_slide(const ByteSource& tiff) {
  constexpr std::uint32_t kTileTags[] = {322, 323, 324, 325};  // width, length, offsets, counts
  constexpr std::uint32_t kHamamatsuTag = 65420;
  const std::string head = tiff.read(0, 8);
  if (head.size() < 8) return true;
  const bool le = head.starts_with("II");
  const std::uint64_t at = read_u32(head, 4, le);
  const std::string count_bytes = tiff.read(at, 2);
  if (count_bytes.size() < 2) return true;
  const std::uint32_t count = read_u16(count_bytes, 0, le);
  // Each entry takes 12 bytes and starts with its 2-byte tag: a count of 3 reads 36 bytes, with
  // tags at 0, 12 and 24. The 16-bit count keeps this read under 800 KB.
  const std::string entries = tiff.read(at + 2, std::size_t{count} * 12);
  if (entries.size() < std::size_t{count} * 12) return true;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t tag = read_u16(entries, i * 12, le);
    if (tag == kHamamatsuTag || std::ranges::find(kTileTags, tag) != std::end(kTileTags))
      return true;
  }
  return false;
}

bool needs_own_loader(config::InputFormat format, const fs::path& file) {
  switch (format.read_by()) {
    case config::ReadBy::own_loader:
      return true;
    case config::ReadBy::own_loader_if_slide: {
      std::ifstream in(file, std::ios::binary);
      // A file that can't be opened also answers true, and the decode then reports the failure.
      return !in || tiff_may_be_slide(ByteSource(in));
    }
    case config::ReadBy::name:
    case config::ReadBy::checked_name:
      break;
  }
  return false;
}

std::expected<fs::path, std::string> judged_read(const fs::path& vips, const fs::path& file,
                                                 config::InputFormat format,
                                                 const fs::path& work_stem,
                                                 const JudgedReadOptions& options) {
  const auto loader = judged_loader(format);
  if (!loader)
    return Fail(fmt::format("{} holds no picture of a format the program reads",
                            platform::path_display(file)));
  if (!needs_own_loader(format, file)) {
    if (format.read_by() == config::ReadBy::checked_name)
      if (auto checked = check_choice(vips, file, format, *loader, options); !checked)
        return Fail(std::move(checked.error()));
    return file;
  }
  // The stream form of the same loader: pngload becomes pngload_source.
  const std::string source_loader = std::string(*loader) + "_source";
  // No name: the loader reads the descriptor it is given, standard input.
  const std::string input = "[descriptor=0]";
  // A picture rendered at a resolution (an SVG) goes into a lossless intermediate, rendered again
  // when narrower than asked; a TIFF into strips.
  if (format.loader_takes_dpi()) {
    fs::path out = work_stem.string() + ".v";
    std::vector<std::string> args{source_loader, input, out.string()};
    if (options.svg_dpi != 0) args.insert(args.end(), {"--dpi", std::to_string(options.svg_dpi)});
    // args is copied here because a second render may need the same list.
    if (auto r = decode(vips, file, args, out, options); !r) return Fail(r.error());
    if (options.min_width == 0) return out;
    // An unreadable or zero width keeps the first render, which also avoids a division by zero
    // below.
    const auto width = vips::vips_header_field(vips, out, "width");
    if (!width || *width == 0 || *width >= options.min_width) return out;
    // The scale applies on top of any dpi already in args: a render 500 wide with a minimum of
    // 2000 runs again at scale 4, over the same output file.
    args.insert(args.end(),
                {"--scale", vips::format_number(static_cast<double>(options.min_width) / *width)});
    if (auto r = decode(vips, file, std::move(args), out, options); !r) return Fail(r.error());
    return out;
  }
  fs::path out = work_stem.string() + ".tif";
  // Pages of different sizes cannot travel together: the first page goes alone.
  if (options.all_pages &&
      decode(vips, file, {source_loader, input, out.string(), "--n", "-1"}, out, options))
    return out;
  // Reached when one page is enough or the all-pages run failed. Without --n the loader takes one
  // page, and only this run's failure is reported.
  if (auto r = decode(vips, file, {source_loader, input, out.string()}, out, options); !r)
    return Fail(r.error());
  return out;
}

std::expected<std::optional<fs::path>, std::string> judged_read_of_file(
    const fs::path& vips, const fs::path& file, const fs::path& work_stem,
    const JudgedReadOptions& options) {
  const auto format = sniff_file(file);
  if (!format)
    return Fail(fmt::format("read {} failed: {}", platform::path_display(file),
                            platform::os_error_text(format.error())));
  // Tells a format without a loader, an empty result, apart from a failed read, an error. Asking
  // judged_read first would turn the former into an error.
  if (!judged_loader(*format)) return std::nullopt;
  auto read = judged_read(vips, file, *format, work_stem, options);
  if (!read) return Fail(std::move(read.error()));
  return *read;
}

}  // namespace glimmerfold::infra::processor
