#include "infra/processor/exiftool.hpp"

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <system_error>

#include "infra/work/temp_dir.hpp"
#include "infra/work/uuid.hpp"
#include "platform/find_program.hpp"
#include "platform/fs.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::processor {
namespace fs = std::filesystem;
namespace {

// Rewriting the metadata of even a very large file takes seconds; one that runs this long is
// stuck.
constexpr std::chrono::seconds kExiftoolTimeLimit{300};

// The tool runs in a folder of its own: a relative name is one of the program's folder.
fs::path whole_path(const fs::path& p) {
  std::error_code ec;
  auto whole = fs::absolute(p, ec);
  return ec ? p : whole;
}

std::string failure_text(std::string_view tool, const fs::path& from,
                         const platform::ProcessResult& r) {
  const std::string said(platform::trim_unicode_space(platform::utf8_lossy(r.err)));
  return fmt::format("{} failed on {}: {}", tool, platform::path_display(from),
                     said.empty() ? platform::exit_status_text(r) : said);
}

// A tool's finished file under the name it was asked for.
std::expected<void, std::string> rename_written(const fs::path& written, const fs::path& to) {
  std::error_code ec;
  fs::rename(written, to, ec);
  if (!ec) return {};
  platform::remove_quietly(written);
  return std::unexpected(
      fmt::format("write {} failed: {}", platform::path_display(to), platform::os_error_text(ec)));
}

}  // namespace

std::expected<void, std::string> exiftool_rewrite(const fs::path& from, const fs::path& to,
                                                  const std::vector<std::string>& edits,
                                                  std::stop_token stop) {
  const auto tool = platform::find_in_path("exiftool");
  if (!tool) return std::unexpected(std::string("exiftool not found"));
  // An empty configuration file name reads none (it must come first); "-m" lets minor
  // problems of a camera's tags pass; "--" ends the options, so any name is a file.
  std::vector<std::string> args = {"-config", "", "-q", "-q", "-m"};
  args.insert(args.end(), edits.begin(), edits.end());
  // exiftool judges what it may write by the new file's extension, and refuses ".webp" although
  // it writes WebP: a name it does not know lets the bytes of `from` decide.
  const fs::path written = whole_path(to).string() + ".part";
  args.insert(args.end(), {"-o", written.string(), "--", whole_path(from).string()});
  const auto r = platform::run_process({.program = *tool,
                                        .args = std::move(args),
                                        .time_limit = kExiftoolTimeLimit,
                                        .stop = std::move(stop)});
  if (!r) {
    platform::remove_quietly(written);
    return std::unexpected(r.error().message);
  }
  if (r->succeeded() && fs::exists(written)) return rename_written(written, to);
  platform::remove_quietly(written);
  return std::unexpected(failure_text("exiftool", from, *r));
}

std::expected<void, std::string> rewrite_in_place(const fs::path& file, const Rewrite& rewrite) {
  const auto dir = work::ensure_app_temp_dir();
  if (!dir) return std::unexpected(dir.error());
  const fs::path edited =
      *dir / fmt::format("glimmerfold.meta.{}{}", work::new_uuid_v4(), file.extension().native());
  auto r = rewrite(file, edited);
  if (r) {
    std::error_code ec;
    fs::copy_file(edited, file, fs::copy_options::overwrite_existing, ec);
    if (ec)
      r = std::unexpected(fmt::format("write {} failed: {}", platform::path_display(file),
                                      platform::os_error_text(ec)));
  }
  platform::remove_quietly(edited);
  return r;
}

std::expected<void, std::string> exiftool_edit(const fs::path& file,
                                               const std::vector<std::string>& edits,
                                               std::stop_token stop) {
  return rewrite_in_place(file, [&](const fs::path& from, const fs::path& to) {
    return exiftool_rewrite(from, to, edits, stop);
  });
}

std::expected<void, std::string> webpmux_strip(const fs::path& file,
                                               std::span<const std::string_view> chunks,
                                               std::stop_token stop) {
  if (chunks.empty()) return {};
  const auto tool = platform::find_in_path("webpmux");
  if (!tool) return std::unexpected(std::string("webpmux not found"));
  return rewrite_in_place(
      file, [&](const fs::path& from, const fs::path& to) -> std::expected<void, std::string> {
        // The muxer takes one chunk a run: each run reads the last one's file. Names are whole
        // paths, so none starts with '-'.
        fs::path in = whole_path(from);
        for (std::size_t i = 0; i < chunks.size(); ++i) {
          const fs::path out = fmt::format("{}.{}", whole_path(to).string(), i);
          const auto r = platform::run_process(
              {.program = *tool,
               .args = {"-strip", std::string(chunks[i]), in.string(), "-o", out.string()},
               .time_limit = kExiftoolTimeLimit,
               .stop = stop});
          if (i != 0) platform::remove_quietly(in);
          if (!r || !r->succeeded()) {
            platform::remove_quietly(out);
            return std::unexpected(r ? failure_text("webpmux", from, *r) : r.error().message);
          }
          in = out;
        }
        return rename_written(in, to);
      });
}

}  // namespace glimmerfold::infra::processor
