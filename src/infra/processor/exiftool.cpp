#include "infra/processor/exiftool.hpp"

#include <fmt/format.h>

#include <chrono>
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
  const fs::path written = to.string() + ".part";
  args.insert(args.end(), {"-o", written.string(), "--", from.string()});
  const auto r = platform::run_process({.program = *tool,
                                        .args = std::move(args),
                                        .time_limit = kExiftoolTimeLimit,
                                        .stop = std::move(stop)});
  if (!r) {
    platform::remove_quietly(written);
    return std::unexpected(r.error().message);
  }
  if (r->succeeded() && fs::exists(written)) {
    std::error_code ec;
    fs::rename(written, to, ec);
    if (!ec) return {};
    platform::remove_quietly(written);
    return std::unexpected(fmt::format("write {} failed: {}", platform::path_display(to),
                                       platform::os_error_text(ec)));
  }
  platform::remove_quietly(written);
  const std::string said(platform::trim_unicode_space(platform::utf8_lossy(r->err)));
  return std::unexpected(fmt::format("exiftool failed on {}: {}", platform::path_display(from),
                                     said.empty() ? platform::exit_status_text(*r) : said));
}

std::expected<void, std::string> exiftool_edit(const fs::path& file,
                                               const std::vector<std::string>& edits,
                                               std::stop_token stop) {
  const auto dir = work::ensure_app_temp_dir();
  if (!dir) return std::unexpected(dir.error());
  const fs::path edited =
      *dir / fmt::format("glimmerfold.meta.{}{}", work::new_uuid_v4(), file.extension().native());
  auto r = exiftool_rewrite(file, edited, edits, std::move(stop));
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

}  // namespace glimmerfold::infra::processor
