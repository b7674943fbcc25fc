#pragma once
// Work files beside the user's files: a result is written under a unique work name and renamed
// over its output only when whole. The folders that ever held one are noted in a small journal
// in the data folder, so that a crash's leftovers are found and removed at the next start.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/work/queue_item.hpp"
#include "platform/local_files.hpp"

namespace glimmerfold::infra::processor {

// Whether a file name is a work name: "<stem>.glimmerfold-tmp-<uuid>..." with a 36-character
// UUID. Such a file is never a source of the user's.
bool is_work_file_name(std::string_view file_name);

// The journal the folders of work files are noted in; none turns the noting off.
void set_work_journal(std::optional<std::filesystem::path> journal);
// "<data folder>/work-folders.journal".
std::filesystem::path work_journal_path(const std::filesystem::path& data_dir);

// The file that replacing `output` (an output of the file from `source`) really replaces. A link
// at `output` is written through only when `output` is `source` itself (overwrite on, the user's
// file is a link): then the link stays and its final target, a regular file, is replaced. Any
// other link, one to the source included, is replaced by the output and its target untouched.
// A link of another user than this one and the target's owner is refused with a text.
std::expected<std::filesystem::path, std::string> replaced_file(
    const std::filesystem::path& output, const std::filesystem::path& source = {});

// Where writing `output` for the file from `source` lands, as one path for comparing: the file
// replaced_file names, in its folder with every link on the way resolved.
std::filesystem::path written_file(const std::filesystem::path& output,
                                   const std::filesystem::path& source);

// The user's file an output may replace (overwrite on, or an output folder that is the source's
// own), as it was when its backup copy was read. An output replaces it only while it is still
// that file: same device, inode, size and modification time; without an identity, only its size
// is compared. `mode`, the source's permission bits, bounds every output's: none is more open.
struct SourceFile {
  std::filesystem::path path = {};
  std::optional<work::SourceIdentity> identity = std::nullopt;
  std::uint64_t size = 0;
  std::optional<std::uint32_t> mode = std::nullopt;
};
SourceFile source_file(const work::QueueItem& item);

// The identity of the file at `path` (links followed), as a queued file's is taken.
std::optional<work::SourceIdentity> file_identity(const std::filesystem::path& path);

// A work file for an output, made by create_work_file. It lives in a folder of its own beside
// the output, made for it with mode 0700: whatever a tool writes there, with whatever mode, no
// other user can open it before it is renamed into place. Tools write it by its path; it is
// removed, renamed and checked through handles of the folders it was made in, so that a folder
// moved away meanwhile never keeps it. Removed with its folder when dropped, unless it was moved
// into place (then only the folder goes).
class WorkFile {
 public:
  WorkFile(WorkFile&& other) noexcept = default;
  WorkFile& operator=(WorkFile&&) = delete;
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;
  ~WorkFile();

  const std::filesystem::path& path() const { return path_; }
  // Removes it and its folder from the folder they were made in, wherever that folder is now,
  // and, when another folder has taken that folder's path, the file a tool may have written
  // there under its name.
  void remove();
  // Removes it and gives the text a failed step reports: `text`, or, when the folder it was made
  // in is no longer at its path, a text that names the output and that folder.
  std::string discard(std::string text);

 private:
  friend std::expected<WorkFile, std::string> create_work_file(const std::filesystem::path&,
                                                               const std::filesystem::path&);
  friend std::expected<void, std::string> move_into_place(WorkFile&, const std::filesystem::path&,
                                                          const SourceFile&);
  friend std::expected<void, std::string> copy_into_place(const std::filesystem::path&,
                                                          const std::filesystem::path&,
                                                          const SourceFile&);
  WorkFile(platform::FileHandle folder, platform::FileHandle own, std::filesystem::path path,
           std::filesystem::path output);
  // Whether the paths of the folder and of the work file's own folder still lead to the folders
  // the file was made in.
  bool folder_in_place() const;
  std::string folder_moved_text() const;
  std::filesystem::path folder_path() const { return path_.parent_path().parent_path(); }

  platform::FileHandle folder_;   // O_PATH handle of the folder beside the output
  platform::FileHandle own_;      // handle of the work file's own folder (0700) in `folder_`
  std::filesystem::path path_;    // <folder>/<own folder>/<work name>
  std::filesystem::path output_;  // the output it is for, as the caller named it
  bool kept_ = false;             // holds the user's bytes after a failed swap: left as it is
  bool removed_ = false;
};

// Creates a fresh work file for `output` that keeps its extension, beside the file
// replaced_file(`output`, `source`) names: "<stem>.glimmerfold-tmp-<uuid>.<ext>" (so a tool that
// picks its saver by the name writes the same format) in a new folder
// "<stem>.glimmerfold-tmp-<uuid>" of mode 0700 there, so that the rename into place stays in the
// output's file system. The file itself is made exclusively with mode 0600, never through a
// link. The stem is cut (at a character boundary) as far as the folder's name limit needs, so a
// work file fits whenever its output's name does; an output whose own name is too long fails
// here, with a text that names it. Missing folders above it are made first; replacing a source
// with more than one hard link is refused before anything is written. The folder it is made in is
// noted in the journal first. Gives the work file or the failure text.
std::expected<WorkFile, std::string> create_work_file(const std::filesystem::path& output,
                                                      const std::filesystem::path& source = {});

// Renames a finished work file over `out` (over the file replaced_file(`out`, `source.path`)
// names), once its bytes are on the disk; the output is replaced whole or not at all. It takes
// its mode only then: a new output the source's permission bits within the umask; a file that is
// replaced keeps its own (an earlier output losing those the source lacks), and its owner and
// group where this user may set them. A file system that keeps no modes of its own files leaves
// its own, with a warning. The source with more
// than one hard link is refused rather than split from its other names; any other file with more
// names is replaced, and its other names keep the old bytes. The source is replaced only while it
// is the file `source` describes: one changed, replaced or deleted since is left as it is and the
// move fails. A folder moved away (or swapped for a link elsewhere) since the work file was made
// gets nothing, in either place. On failure the work file is deleted. Every failure text names
// the file or folder.
std::expected<void, std::string> move_into_place(WorkFile& work, const std::filesystem::path& out,
                                                 const SourceFile& source = {});

// Copies `from` to a work file beside `to` and renames it into place (as move_into_place with
// `source`): `to` is never left half-written. Gives the text of the failed step.
std::expected<void, std::string> copy_into_place(const std::filesystem::path& from,
                                                 const std::filesystem::path& to,
                                                 const SourceFile& source = {});

// The outputs one job has renamed into place. Unless the job keeps them (it succeeded), they are
// removed when it ends: a failed file leaves no result of its behind, a size output no more than
// the main one. The source's own path is never one of them. Each is removed from the folder it
// was written to, and only while it is the file the job wrote there.
class JobOutputs {
 public:
  explicit JobOutputs(std::filesystem::path source) : source_(std::move(source)) {}
  JobOutputs(const JobOutputs&) = delete;
  JobOutputs& operator=(const JobOutputs&) = delete;
  ~JobOutputs();
  void add(const std::filesystem::path& output);
  void keep() { written_.clear(); }

 private:
  struct Written {
    platform::FileHandle folder;
    std::string name;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
  };
  std::filesystem::path source_;
  std::vector<Written> written_;
};

// Runs at start, before any job: removes this user's work files and their folders from every
// folder the journal names (a crash left them there), then empties the journal.
void sweep_journaled_work_files(const std::filesystem::path& journal);

}  // namespace glimmerfold::infra::processor
