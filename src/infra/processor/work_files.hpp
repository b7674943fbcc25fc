#pragma once
// Work files beside the user's files: a result is written under a unique work name and renamed
// over its output only when whole. The folders that ever held one are noted in a small journal
// in the data folder, so that a crash's leftovers are found and removed at the next start.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Creates a fresh work file beside `output` that keeps its extension
// ("<stem>.glimmerfold-tmp-<uuid>.<ext>", so a tool that picks its saver by the name writes the
// same format), beside the file replaced_file(`output`, `source`) names. Missing folders above it
// are made first; replacing a source with more than one hard link is refused before anything is
// written. The file is
// created exclusively, never through a link, and its folder is noted in the journal first. Gives
// its path or the operating-system text.
std::expected<std::filesystem::path, std::string> create_work_file(
    const std::filesystem::path& output, const std::filesystem::path& source = {});

// Renames a finished work file over `out` (over the file replaced_file(`out`, `source`) names);
// the output is replaced whole or not at all. A file that is replaced keeps its
// permission bits, and its owner and group where this user may set them. The source with more
// than one hard link is refused rather than split from its other names; any other file with more
// names is replaced, and its other names keep the old bytes. On failure the work file is
// deleted. Every failure text names the file or folder.
std::expected<void, std::string> move_into_place(const std::filesystem::path& work,
                                                 const std::filesystem::path& out,
                                                 const std::filesystem::path& source = {});

// Copies `from` to a work file beside `to` and renames it into place (as move_into_place with
// `source`): `to` is never left half-written. Gives the operating-system text of the failed step.
std::expected<void, std::string> copy_into_place(const std::filesystem::path& from,
                                                 const std::filesystem::path& to,
                                                 const std::filesystem::path& source = {});

// The outputs one job has renamed into place. Unless the job keeps them (it succeeded), they are
// removed when it ends: a failed file leaves no result of its behind, a size output no more than
// the main one. The source's own path is never one of them.
class JobOutputs {
 public:
  explicit JobOutputs(std::filesystem::path source) : source_(std::move(source)) {}
  JobOutputs(const JobOutputs&) = delete;
  JobOutputs& operator=(const JobOutputs&) = delete;
  ~JobOutputs();
  void add(const std::filesystem::path& output);
  void keep() { paths_.clear(); }

 private:
  std::filesystem::path source_;
  std::vector<std::filesystem::path> paths_;
};

// Runs at start, before any job: removes this user's work files from every folder the journal
// names (a crash left them there), then empties the journal.
void sweep_journaled_work_files(const std::filesystem::path& journal);

}  // namespace glimmerfold::infra::processor
