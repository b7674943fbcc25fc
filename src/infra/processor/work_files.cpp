#include "infra/processor/work_files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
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
#include "platform/private_folder.hpp"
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

constexpr std::size_t kUuidLength = 36;

// The longest file name the folder takes (NAME_MAX where the file system does not say).
std::size_t name_limit(int folder_fd) {
  const long limit = ::fpathconf(folder_fd, _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}

// "<stem>.glimmerfold-tmp-<uuid><ext>", the stem cut so that the name fits `limit`: the mark
// and the UUID are what make it a work name, the stem only tells a reader whose it is. The cut
// never splits a UTF-8 sequence.
std::string work_name(std::string_view stem, std::string_view uuid, std::string_view ext,
                      std::size_t limit) {
  const std::size_t fixed = kMark.size() + kUuidLength + ext.size();
  std::size_t keep = fixed >= limit ? 0 : std::min(stem.size(), limit - fixed);
  while (keep > 0 && keep < stem.size() && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80)
    --keep;
  return fmt::format("{}{}{}{}", stem.substr(0, keep), kMark, uuid, ext);
}

std::string too_long_text(const fs::path& file) {
  return fmt::format("write {} failed: {}", platform::path_display(file),
                     platform::os_error_text(ENAMETOOLONG));
}

fs::path folder_of(const fs::path& file) {
  return file.parent_path().empty() ? fs::path(".") : file.parent_path();
}

work::SourceIdentity identity_of(const struct stat& info) {
  return {.device = static_cast<std::uint64_t>(info.st_dev),
          .inode = static_cast<std::uint64_t>(info.st_ino),
          .size = static_cast<std::uint64_t>(info.st_size),
          .mtime_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                      info.st_mtim.tv_nsec};
}

// Whether `info` is still the source as its copy was read.
bool is_unchanged(const struct stat& info, const SourceFile& source) {
  if (!S_ISREG(info.st_mode)) return false;
  if (source.identity) return identity_of(info) == *source.identity;
  return static_cast<std::uint64_t>(info.st_size) == source.size;
}

// The files this run has put in place: each final path, canonical, with the identity of the file
// renamed there. Bounded: the oldest entries give way first.
struct OwnOutputs {
  static constexpr std::size_t kLimit = 1 << 16;
  std::mutex mutex;  // guards both members; taken by every job's renames and by the watcher
  std::map<fs::path, work::SourceIdentity> files;
  std::deque<fs::path> order;  // insertion order, for the bound
};

OwnOutputs& own_outputs() {
  static OwnOutputs o;
  return o;
}

fs::path canonical_or_same(const fs::path& path) {
  std::error_code ec;
  auto canonical = fs::canonical(path, ec);
  return ec ? path : canonical;
}

// Noted before `from` (in the folder `from_dir` is a handle of) is renamed to `to` in `folder`,
// so that no notification of the new name can come first; a rename changes nothing of the
// identity.
void note_own_output(int from_dir, const fs::path& folder, const std::string& from,
                     const std::string& to) {
  struct stat st {};
  if (::fstatat(from_dir, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
    return;
  auto path = canonical_or_same(folder) / to;
  auto& o = own_outputs();
  std::lock_guard lock(o.mutex);
  if (o.files.insert_or_assign(path, identity_of(st)).second) o.order.push_back(std::move(path));
  while (o.order.size() > OwnOutputs::kLimit) {
    o.files.erase(o.order.front());
    o.order.pop_front();
  }
}

std::string changed_text(const fs::path& out) {
  return fmt::format("{} changed while it was converted; it is left as it is",
                     platform::path_display(out));
}

std::string deleted_text(const fs::path& out) {
  return fmt::format("{} was deleted while it was converted; it is not written again",
                     platform::path_display(out));
}

std::expected<void, int> write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

SourceFile source_file(const work::QueueItem& item) {
  return {
      .path = item.source_path, .identity = item.identity, .size = item.size, .mode = item.mode};
}

std::optional<work::SourceIdentity> file_identity(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return identity_of(info);
}

WorkFile::WorkFile(platform::FileHandle folder, platform::FileHandle own, fs::path path,
                   fs::path output)
    : folder_(std::move(folder)),
      own_(std::move(own)),
      path_(std::move(path)),
      output_(std::move(output)) {}

WorkFile::~WorkFile() {
  remove();
}

bool WorkFile::folder_in_place() const {
  const auto same = [](int fd, const fs::path& path) {
    struct stat made {};
    struct stat now {};
    return ::fstat(fd, &made) == 0 && ::stat(path.c_str(), &now) == 0 &&
           made.st_dev == now.st_dev && made.st_ino == now.st_ino;
  };
  return same(folder_.get(), folder_of(path_.parent_path())) &&
         same(own_.get(), path_.parent_path());
}

std::string WorkFile::folder_moved_text() const {
  return fmt::format(
      "{} was not written: its folder {} was moved or replaced while it was converted",
      platform::path_display(output_), platform::path_display(folder_of(path_.parent_path())));
}

void WorkFile::remove() {
  if (removed_ || kept_ || own_.get() < 0) return;
  removed_ = true;
  const bool in_place = folder_in_place();
  // Through the handles: the work file (unless it went into place) and whatever a tool left
  // beside it go with their folder, wherever that folder is now.
  temp_cleanup::FolderEntry entry{.name = path_.parent_path().filename().native(), .info = {}};
  if (::fstat(own_.get(), &entry.info) == 0)
    (void)temp_cleanup::remove_tree_at(folder_.get(), entry);
  if (in_place) return;
  // Tools write by path: after the swap, what they wrote went to the folder the path leads to
  // now. Nothing but our tools knows this fresh name.
  struct stat there {};
  if (::lstat(path_.c_str(), &there) == 0 && S_ISREG(there.st_mode) && there.st_uid == ::geteuid())
    (void)::unlink(path_.c_str());
}

std::string WorkFile::discard(std::string text) {
  const bool moved = own_.get() >= 0 && !folder_in_place();
  remove();
  if (moved) return folder_moved_text();
  // A tool's text names the folder the user sees (a full one, say), not the work file's own.
  const std::string own = path_.parent_path().native();
  const std::string folder = path_.parent_path().parent_path().native();
  for (auto at = text.find(own); !folder.empty() && at != std::string::npos;
       at = text.find(own, at + folder.size()))
    text.replace(at, own.size(), folder);
  return text;
}

std::expected<WorkFile, std::string> create_work_file(const fs::path& output,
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
  const fs::path folder = folder_of(*replaced);
  platform::FileHandle handle(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (handle.get() < 0) return std::unexpected(folder_error(folder, errno));
  const std::size_t limit = name_limit(handle.get());
  if (replaced->filename().native().size() > limit) return std::unexpected(too_long_text(output));
  // A work file for a work file goes into a folder that was noted when it was made.
  if (!is_work_file_name(folder.filename().native())) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(folder, ec);
    note_folder(ec ? folder : absolute.lexically_normal());
  }
  const std::string stem = output.stem().native();
  for (int attempt = 0;; ++attempt) {
    const std::string uuid = work::new_uuid_v4();
    const std::string own_name = work_name(stem, uuid, "", limit);
    auto own = platform::make_private_folder(handle.get(), own_name);
    if (!own) {
      const int e = own.error().code;
      if (e == ENAMETOOLONG) return std::unexpected(too_long_text(output));
      if (own.error().kind == platform::PrivateFolderError::Kind::make && e == EEXIST &&
          attempt < 8)
        continue;
      return std::unexpected(folder_error(folder, e));
    }
    const std::string name = work_name(stem, uuid, output.extension().native(), limit);
    // Exclusive and without following a link, and the user's alone from the start: the tools
    // that fill it keep this inode, and whatever else they make stays in its folder.
    const int fd = ::openat(own->get(), name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      const int e = errno;
      (void)::unlinkat(handle.get(), own_name.c_str(), AT_REMOVEDIR);
      if (e == ENAMETOOLONG) return std::unexpected(too_long_text(output));
      return std::unexpected(folder_error(folder, e));
    }
    ::close(fd);
    return WorkFile(std::move(handle), std::move(*own), replaced->parent_path() / own_name / name,
                    output);
  }
}

namespace {

// The mode an output takes as it goes into place. `replaced`: the file it replaces, if any.
mode_t final_mode(const struct stat* replaced, bool replaces_source, const SourceFile& source) {
  const mode_t open_to = source.mode ? static_cast<mode_t>(*source.mode & 0777) : 0666;
  if (replaced == nullptr) return open_to & ~platform::current_umask();
  const mode_t kept = replaced->st_mode & 07777;
  // An earlier output keeps what it had, but never more than the source.
  return replaces_source ? kept : (kept & (07000 | open_to));
}

// Whether the file behind `fd` is no more open than `mode`.
bool no_more_open(int fd, mode_t mode) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && (info.st_mode & 0777 & ~mode) == 0;
}

}  // namespace

std::expected<void, std::string> move_into_place(WorkFile& work, const fs::path& out,
                                                 const SourceFile& source) {
  const auto fail = [&](std::string text) -> std::expected<void, std::string> {
    work.remove();
    return std::unexpected(std::move(text));
  };
  const auto write_failed = [&](int code) {
    return fail(platform::is_no_space(code)
                    ? platform::full_folder_text(folder_of(work.path().parent_path()), code)
                    : fmt::format("write {} failed: {}", platform::path_display(out),
                                  platform::os_error_text(code)));
  };
  const auto replaced = replaced_file(out, source.path);
  if (!replaced) return fail(replaced.error());
  if (auto single = check_not_hard_linked(*replaced, out, source.path); !single)
    return fail(single.error());
  // The link changed while the job ran: its new target may lie in another file system.
  if (replaced->parent_path() != work.folder_path()) return fail(changed_text(out));
  // The folder moved away (a link elsewhere in its place, say): the result goes to neither.
  if (!work.folder_in_place()) return fail(work.folder_moved_text());
  const bool replaces_source =
      !source.path.empty() && written_file(*replaced, {}) == written_file(source.path, source.path);
  const int dir = work.folder_.get();
  const int own = work.own_.get();
  const std::string from = work.path().filename().native();
  const std::string to = replaced->filename().native();
  struct stat target {};
  const bool exists = ::fstatat(dir, to.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0;
  const int missing = exists ? 0 : errno;
  // The user's file is replaced only while it is the one that was converted: an edit made
  // meanwhile stays, and a file deleted meanwhile is not brought back.
  if (replaces_source) {
    if (!exists) return missing == ENOENT ? fail(deleted_text(out)) : write_failed(missing);
    if (!is_unchanged(target, source)) return fail(changed_text(out));
  }
  const platform::FileHandle file(::openat(own, from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0) return write_failed(errno);
  // Its bytes reach the disk before its name does, so a crash leaves the old output or the new
  // one whole. One work file going over another (the watermark's) is not an output yet.
  if (!is_work_file_name(work.folder_path().filename().native()) && ::fsync(file.get()) != 0)
    return write_failed(errno);
  // A link that is replaced gives nothing: the output is a file of its own.
  const bool replaces_file = exists && S_ISREG(target.st_mode);
  // The owner and group stay where this user may give them (root may, others only to a group
  // they belong to); the mode comes after, as a change of owner clears set-id bits.
  if (replaces_file && (target.st_uid != ::geteuid() || target.st_gid != ::getegid()) &&
      ::fchown(file.get(), target.st_uid, target.st_gid) != 0)
    (void)::fchown(file.get(), static_cast<uid_t>(-1), target.st_gid);
  // Only now does it take a mode another user may open.
  const mode_t mode = final_mode(replaces_file ? &target : nullptr, replaces_source, source);
  const int refused = ::fchmod(file.get(), mode) == 0 ? 0 : errno;
  if (refused != 0 && !no_more_open(file.get(), mode)) {
    // A file system without modes of its own files (FAT on a card, say) shows what it was
    // mounted with, whatever is asked.
    if (refused != EPERM && refused != EOPNOTSUPP && refused != ENOSYS)
      return write_failed(refused);
    glimmerfold::log::get(kLogTarget)
        ->warn("the folder {} keeps no permission bits of its own; {} is not made {:04o}: {}",
               platform::path_display(folder_of(work.path().parent_path())),
               platform::path_display(out), mode, platform::os_error_text(refused));
  }
  note_own_output(own, work.folder_path(), from, to);
  if (replaces_source) {
    // Swapped rather than renamed over, so that the file taken out can be checked once more: an
    // edit that came between the check above and the swap puts it back.
    if (::renameat2(own, from.c_str(), dir, to.c_str(), RENAME_EXCHANGE) == 0) {
      struct stat taken {};
      if (::fstatat(own, from.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0 &&
          is_unchanged(taken, source)) {
        work.remove();  // the old source, whose bytes the backup copy holds
        return {};
      }
      if (::renameat2(own, from.c_str(), dir, to.c_str(), RENAME_EXCHANGE) == 0)
        return fail(changed_text(out));
      // Not swapped back: the user's file goes back over the result, never away.
      if (::renameat(own, from.c_str(), dir, to.c_str()) == 0) return fail(changed_text(out));
      work.kept_ = true;
      return std::unexpected(
          fmt::format("{} changed while it was converted; its bytes are now in {}",
                      platform::path_display(out), platform::path_display(work.path())));
    }
    const int e = errno;
    if (e == ENOENT) return fail(deleted_text(out));
    // A file system without swaps: renamed right after the check.
    if (e != EINVAL && e != ENOSYS && e != EOPNOTSUPP) return write_failed(e);
  }
  if (::renameat(own, from.c_str(), dir, to.c_str()) == 0) {
    work.remove();  // its folder, now empty
    return {};
  }
  return write_failed(errno);
}

bool is_own_output(const fs::path& path) {
  const auto identity = file_identity(path);
  if (!identity) return false;
  const auto canonical = canonical_or_same(path);
  auto& o = own_outputs();
  std::lock_guard lock(o.mutex);
  const auto it = o.files.find(canonical);
  return it != o.files.end() && it->second == *identity;
}

std::expected<void, std::string> copy_into_place(const fs::path& from, const fs::path& to,
                                                 const SourceFile& source) {
  auto work = create_work_file(to, source.path);
  if (!work) return std::unexpected(work.error());
  // Written through its folder's handle, like the rename after it.
  const auto copied = [&]() -> std::expected<void, std::string> {
    const platform::FileHandle in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
      const int e = errno;
      return std::unexpected(fmt::format("read {} failed: {}", platform::path_display(from),
                                         platform::os_error_text(e)));
    }
    platform::FileHandle out(::openat(work->own_.get(), work->path().filename().c_str(),
                                      O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    if (out.get() < 0)
      return std::unexpected(folder_error(folder_of(work->path().parent_path()), errno));
    std::string buffer(256 * 1024, '\0');
    for (;;) {
      const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int e = errno;
        return std::unexpected(fmt::format("read {} failed: {}", platform::path_display(from),
                                           platform::os_error_text(e)));
      }
      if (n == 0) break;
      if (auto w = write_all(out.get(), buffer.data(), static_cast<std::size_t>(n)); !w)
        return std::unexpected(folder_error(folder_of(work->path().parent_path()), w.error()));
    }
    // Delayed allocation can report a full disk only at the close.
    if (::close(out.release()) != 0)
      return std::unexpected(folder_error(folder_of(work->path().parent_path()), errno));
    return {};
  }();
  if (!copied) return std::unexpected(work->discard(copied.error()));
  return move_into_place(*work, to, source);
}

JobOutputs::~JobOutputs() {
  for (const auto& kept : written_) {
    struct stat now {};
    // Only the file this job put there: one that took its name since is someone else's.
    if (::fstatat(kept.folder.get(), kept.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        static_cast<std::uint64_t>(now.st_dev) == kept.device &&
        static_cast<std::uint64_t>(now.st_ino) == kept.inode)
      (void)::unlinkat(kept.folder.get(), kept.name.c_str(), 0);
  }
}

void JobOutputs::add(const fs::path& output) {
  std::error_code ec;
  if (fs::equivalent(output, source_, ec)) return;
  platform::FileHandle folder(::open(folder_of(output).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat info {};
  if (folder.get() < 0 ||
      ::fstatat(folder.get(), output.filename().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return;
  written_.push_back({.folder = std::move(folder),
                      .name = output.filename().native(),
                      .device = static_cast<std::uint64_t>(info.st_dev),
                      .inode = static_cast<std::uint64_t>(info.st_ino)});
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
      if (!temp_cleanup::owned_by_me(entry.info) || !is_work_file_name(entry.name)) continue;
      const bool file = S_ISREG(entry.info.st_mode);
      if (!file && !S_ISDIR(entry.info.st_mode)) continue;
      if (!(file ? opened->remove_file(entry) : opened->remove_tree(entry)))
        log->info("removed work file left by an earlier run: {}",
                  platform::utf8_lossy((fs::path(folder) / entry.name).native()));
    }
  }
  std::error_code ec;
  fs::remove(path, ec);
}

}  // namespace glimmerfold::infra::processor
