#include "infra/work/backup_copies.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "infra/work/uuid.hpp"

namespace glimmerfold::infra::work {
namespace fs = std::filesystem;
namespace {

struct RunJournal {
  int fd = -1;
  fs::path path;
  std::set<std::string> live;  // copies noted and not yet released
};

struct Journals {
  std::mutex mutex;  // guards `by_folder`; taken by every enqueue and every job's clean-up
  std::map<fs::path, RunJournal> by_folder;
};

Journals& journals() {
  static Journals j;
  return j;
}

bool append(int fd, char mark, const std::string& name) {
  std::string entry(1, mark);
  entry += name;
  entry.push_back('\0');
  return ::write(fd, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size());
}

// Creates and locks a fresh journal in `folder`; -1 when it cannot be had. It is locked under a
// name no sweep reads, then renamed to its own: a sweep never finds it unlocked and empty. A
// crash in between leaves a "glimmerfold." file, which the sweep of stale files takes.
int open_journal(const fs::path& folder, fs::path& path) {
  const std::string id = new_uuid_v4();
  path = folder / fmt::format("{}{}{}", kRunJournalPrefix, id, kRunJournalSuffix);
  const fs::path locking = folder / fmt::format("glimmerfold.journal-{}.part", id);
  const int fd = ::open(locking.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(locking.c_str(), path.c_str()) != 0) {
    ::unlink(locking.c_str());
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

void note_backup_copy(const fs::path& copy) {
  auto& j = journals();
  std::lock_guard lock(j.mutex);
  auto& journal = j.by_folder[copy.parent_path()];
  if (journal.fd < 0) journal.fd = open_journal(copy.parent_path(), journal.path);
  if (journal.fd < 0) {
    j.by_folder.erase(copy.parent_path());
    return;
  }
  const std::string name = copy.filename().native();
  if (append(journal.fd, '+', name)) journal.live.insert(name);
}

void release_backup_copy(const fs::path& copy) {
  auto& j = journals();
  std::lock_guard lock(j.mutex);
  const auto at = j.by_folder.find(copy.parent_path());
  if (at == j.by_folder.end()) return;
  RunJournal& journal = at->second;
  if (journal.live.erase(copy.filename().native()) == 0) return;
  if (journal.live.empty()) {
    // Removed while still locked: no other run can take it for a crash's leftover.
    ::unlink(journal.path.c_str());
    ::close(journal.fd);
    j.by_folder.erase(at);
    return;
  }
  (void)append(journal.fd, '-', copy.filename().native());
}

}  // namespace glimmerfold::infra::work
