#include "infra/processor/work_files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <system_error>

#include "infra/processor/naming.hpp"
#include "infra/temp_cleanup/own_files.hpp"
#include "infra/work/uuid.hpp"
#include "log.hpp"
#include "platform/fs.hpp"
#include "platform/no_space.hpp"
#include "platform/os_error.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::processor {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kMark = ".glimmerfold-tmp-";

struct Journal {
  std::mutex mutex;  // guards both members; taken by every job that makes a work file
  std::optional<fs::path> path;
  std::set<fs::path> noted;  // folders already written this run
};

Journal& journal() {
  static Journal j;
  return j;
}

// Appends the folder once per run; entries end with a NUL, which no path holds.
void note_folder(const fs::path& folder) {
  auto& j = journal();
  std::lock_guard lock(j.mutex);
  if (!j.path || j.noted.contains(folder)) return;
  const int fd =
      ::open(j.path->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    glimmerfold::log::get(kLogTarget)
        ->debug("work journal not written ({}): {}", j.path->string(),
                platform::os_error_text(errno));
    return;
  }
  std::string entry = folder.native();
  entry.push_back('\0');
  const bool whole = ::write(fd, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size());
  ::close(fd);
  if (whole) j.noted.insert(folder);
}

bool is_uuid(std::string_view s) {
  if (s.size() < 36) return false;
  for (std::size_t i = 0; i < 36; ++i) {
    const char c = s[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

bool is_work_file_name(std::string_view name) {
  for (auto at = name.find(kMark); at != std::string_view::npos; at = name.find(kMark, at + 1))
    if (is_uuid(name.substr(at + kMark.size()))) return true;
  return false;
}

void set_work_journal(std::optional<fs::path> path) {
  auto& j = journal();
  std::lock_guard lock(j.mutex);
  j.path = std::move(path);
  j.noted.clear();
}

fs::path work_journal_path(const fs::path& data_dir) {
  return data_dir / "work-folders.journal";
}

namespace {

fs::path comparable(const fs::path& p) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(p, ec);
  return (ec ? p : absolute).lexically_normal();
}

}  // namespace

std::expected<fs::path, std::string> replaced_file(const fs::path& output, const fs::path& source) {
  struct stat link {};
  if (::lstat(output.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return output;
  // Only the user's own file is written through its link (overwrite on, the source is a link);
  // a link elsewhere, even one to the source, is replaced by the output and its target kept.
  if (source.empty() || comparable(output) != comparable(source)) return output;
  std::error_code ec;
  const fs::path target = fs::canonical(output, ec);
  struct stat info {};
  // A link that leads nowhere, or to no regular file, is replaced as before.
  if (ec || ::stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return output;
  // Followed only when its owner may decide where our writes go: as the kernel's protected
  // links, a link another user planted in a shared folder is never written through.
  if (link.st_uid != ::geteuid() && link.st_uid != info.st_uid)
    return std::unexpected(
        fmt::format("{} is a link of another user to {}; it is not written through",
                    platform::path_display(output), platform::path_display(target)));
  return target;
}

fs::path written_file(const fs::path& output, const fs::path& source) {
  const auto replaced = replaced_file(output, source);
  const fs::path& file = replaced ? *replaced : output;
  std::error_code ec;
  const fs::path folder =
      fs::weakly_canonical(file.parent_path().empty() ? fs::path(".") : file.parent_path(), ec);
  return ec ? comparable(file) : folder / file.filename();
}

namespace {

// Replacing the user's own file (overwrite on) must replace it whole: a second name of its bytes
// would keep the old ones and the disk would hold both. Any other file with more names is an
// output of an earlier run (kept in a snapshot, deduplicated); it is replaced as before, and its
// other names keep what they had.
std::expected<void, std::string> check_not_hard_linked(const fs::path& replaced,
                                                       const fs::path& output,
                                                       const fs::path& source) {
  if (source.empty()) return {};
  struct stat info {};
  if (::lstat(replaced.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink <= 1)
    return {};
  if (written_file(replaced, {}) != written_file(source, source)) return {};
  return std::unexpected(
      fmt::format("{} has {} hard links; replacing it would split them, so it is left as it is",
                  platform::path_display(output), info.st_nlink));
}

std::string folder_error(const fs::path& folder, int code) {
  if (platform::is_no_space(code)) return platform::full_folder_text(folder, code);
  return fmt::format("write to the folder {} failed: {}", platform::path_display(folder),
                     platform::os_error_text(code));
}

}  // namespace

std::expected<fs::path, std::string> create_work_file(const fs::path& output,
                                                      const fs::path& source) {
  if (const fs::path folder = output.parent_path(); !folder.empty()) {
    std::error_code made;
    fs::create_directories(folder, made);
    if (made) {
      if (platform::is_no_space(made)) return std::unexpected(folder_error(folder, made.value()));
      return std::unexpected(fmt::format("create folder {} failed: {}",
                                         platform::path_display(folder),
                                         platform::os_error_text(made)));
    }
  }
  // Beside the file that is really replaced, so that the rename stays in its file system.
  const auto replaced = replaced_file(output, source);
  if (!replaced) return std::unexpected(replaced.error());
  if (auto single = check_not_hard_linked(*replaced, output, source); !single)
    return std::unexpected(single.error());
  const fs::path folder = replaced->parent_path();
  {
    std::error_code ec;
    const fs::path absolute = fs::absolute(folder.empty() ? fs::path(".") : folder, ec);
    note_folder(ec ? folder : absolute.lexically_normal());
  }
  for (int attempt = 0;; ++attempt) {
    fs::path work = folder / fmt::format("{}{}{}{}", output.stem().native(), kMark,
                                         work::new_uuid_v4(), output.extension().native());
    // Exclusive and without following a link: a name planted in a shared folder is never
    // written through. The tool that fills it keeps this inode and its mode.
    const int fd = ::open(work.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return work;
    }
    if (errno != EEXIST || attempt >= 8)
      return std::unexpected(folder_error(folder.empty() ? "." : folder, errno));
  }
}

std::expected<void, std::string> move_into_place(const fs::path& work, const fs::path& out,
                                                 const fs::path& source) {
  const auto fail = [&](std::string text) -> std::expected<void, std::string> {
    platform::remove_quietly(work);
    return std::unexpected(std::move(text));
  };
  const auto replaced = replaced_file(out, source);
  if (!replaced) return fail(replaced.error());
  if (auto single = check_not_hard_linked(*replaced, out, source); !single)
    return fail(single.error());
  // The link changed while the job ran: its new target may lie in another file system.
  if (replaced->parent_path() != work.parent_path())
    return fail(fmt::format("{} changed while it was converted; it is left as it is",
                            platform::path_display(out)));
  // A link that is replaced gives nothing: the output is a file of its own.
  struct stat target {};
  if (::lstat(replaced->c_str(), &target) == 0 && S_ISREG(target.st_mode)) {
    // The owner and group stay where this user may give them (root may, others only to a
    // group they belong to); the mode comes after, as a change of owner clears set-id bits.
    if ((target.st_uid != ::geteuid() || target.st_gid != ::getegid()) &&
        ::chown(work.c_str(), target.st_uid, target.st_gid) != 0)
      (void)::chown(work.c_str(), static_cast<uid_t>(-1), target.st_gid);
    if (::chmod(work.c_str(), target.st_mode & 07777) != 0) {
      const int e = errno;
      return fail(fmt::format("write {} failed: {}", platform::path_display(out),
                              platform::os_error_text(e)));
    }
  }
  std::error_code ec;
  fs::rename(work, *replaced, ec);
  if (!ec) return {};
  return fail(
      fmt::format("write {} failed: {}", platform::path_display(out), platform::os_error_text(ec)));
}

std::expected<void, std::string> copy_into_place(const fs::path& from, const fs::path& to,
                                                 const fs::path& source) {
  const auto work = create_work_file(to, source);
  if (!work) return std::unexpected(work.error());
  if (auto copied = platform::copy_file_bytes(from, *work); !copied) {
    platform::remove_quietly(*work);
    const auto& code = copied.error().code;
    if (!copied.error().writing)
      return std::unexpected(fmt::format("read {} failed: {}", platform::path_display(from),
                                         platform::os_error_text(code)));
    return std::unexpected(folder_error(work->parent_path(), code.value()));
  }
  return move_into_place(*work, to, source);
}

JobOutputs::~JobOutputs() {
  for (const auto& p : paths_) platform::remove_quietly(p);
}

void JobOutputs::add(const fs::path& output) {
  std::error_code ec;
  if (!fs::equivalent(output, source_, ec)) paths_.push_back(output);
}

void sweep_journaled_work_files(const fs::path& path) {
  const auto log = glimmerfold::log::get(kLogTarget);
  std::string text;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::set<std::string> folders;
  for (std::size_t at = 0; at < text.size();) {
    const auto end = text.find('\0', at);
    if (end == std::string::npos) break;  // a cut-off last entry
    if (end > at) folders.insert(text.substr(at, end - at));
    at = end + 1;
  }
  for (const auto& folder : folders) {
    auto opened = temp_cleanup::OwnFolder::open(folder, /*require_own=*/false);
    if (!opened) continue;
    auto entries = opened->entries();
    if (!entries) continue;
    for (const auto& entry : *entries) {
      if (!S_ISREG(entry.info.st_mode) || !temp_cleanup::owned_by_me(entry.info)) continue;
      if (!is_work_file_name(entry.name)) continue;
      if (!opened->remove_file(entry))
        log->info("removed work file left by an earlier run: {}",
                  platform::utf8_lossy((fs::path(folder) / entry.name).native()));
    }
  }
  std::error_code ec;
  fs::remove(path, ec);
}

}  // namespace glimmerfold::infra::processor
