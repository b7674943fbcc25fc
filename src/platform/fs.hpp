#pragma once
// Small file primitives for the files the program keeps between runs: whole-file reads that tell
// "missing" from "unreadable", and replacements that a crash can never leave half-written.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace glimmerfold::platform {

// Error codes of our own for failures the operating system does not name.
enum class FsErrc {
  invalid_utf8 = 1,      // the file's bytes are not UTF-8 text
  not_regular_file = 2,  // a FIFO, a device, a socket or a folder where a file's bytes are read
};
const std::error_category& fs_category() noexcept;
std::error_code make_error_code(FsErrc e) noexcept;

// True when `ec` says the file (or a folder on its way) does not exist.
bool is_not_found(const std::error_code& ec) noexcept;

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF).
bool is_valid_utf8(std::string_view bytes) noexcept;

// Reads the whole file as bytes. A folder in place of the file is an error (EISDIR).
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path);

// Reads the whole file and checks that it is UTF-8 text (FsErrc::invalid_utf8 otherwise).
std::expected<std::string, std::error_code> read_text_file(const std::filesystem::path& path);

// Creates `dir` and every missing folder above it, each new one with `mode`; existing folders
// are left as they are.
std::expected<void, std::error_code> create_directories(const std::filesystem::path& dir,
                                                        mode_t mode);

// create_directories with mode 0700, then closes `dir` itself to everyone else when an earlier
// run made it looser (only a folder of this user's, never through a link). For folders that
// hold user paths or copies of the user's images.
std::expected<void, std::error_code> create_private_directory(const std::filesystem::path& dir);

// Replaces `path` with `content`: writes a temporary file beside it, flushes it to disk, renames
// it over `path` and flushes the folder, so `path` always holds either the old or the new content
// whole. The file gets `mode` (before the umask). Missing parent folders are created with
// `dir_mode`. A failure removes the temporary file and leaves `path` untouched.
std::expected<void, std::error_code> replace_file(const std::filesystem::path& path,
                                                  std::string_view content, mode_t mode,
                                                  mode_t dir_mode);

// Where copy_file_bytes failed: reading the source or writing the copy.
struct CopyFailure {
  bool writing = false;
  std::error_code code;
};

// The file a copy was read from, as the descriptor it was read through showed it before its
// first byte was read.
struct CopiedSource {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;  // the most bytes the copy took
  std::int64_t mtime_ns = 0;
  std::uint32_t mode = 0;  // its permission bits
  std::string head;        // its first bytes, as many as were asked for (fewer in a shorter file)
};

// Copies the bytes of `from` (links followed) into `to`, which is created when missing (mode
// 0600) and emptied otherwise, never through a link. Only a regular file is copied, checked
// without waiting (a FIFO would hold an open until a writer came): anything else fails on the
// reading side with FsErrc::not_regular_file, and a device is never opened. The copy takes at
// most the size the file had when it was opened, so a file that grows meanwhile cannot fill the
// disk. Says which side failed, so that a copy that runs out of room is never told as an
// unreadable source.
// `head_bytes`: how many of its first bytes to hand back, so that the copy's caller need not
// read them again.
std::expected<CopiedSource, CopyFailure> copy_file_bytes(const std::filesystem::path& from,
                                                         const std::filesystem::path& to,
                                                         std::size_t head_bytes = 0);

// The size of the file at `path`, or 0 when it cannot be had.
std::uint64_t file_size_or_zero(const std::filesystem::path& path);

// Removes the file at `path` when there is one; a failure is passed over (cleanup that must not
// hide the outcome it follows).
void remove_quietly(const std::filesystem::path& path);

// The process's file-mode creation mask, read without changing it (umask() would, for every
// thread at once); 022 where the kernel does not say.
mode_t current_umask();

// `length` random characters of [a-z0-9], for fresh names nobody can foretell.
std::string random_name_part(std::size_t length);

// The system's temporary folder (TMPDIR where set), else "/tmp".
std::filesystem::path system_temp_dir();

// One spelling of a folder, also of one that does not exist yet: absolute, links resolved as far
// as the folder exists, "." and ".." gone, no trailing separator ("a/b/" is "a/b").
std::filesystem::path normal_folder_path(const std::filesystem::path& folder);

}  // namespace glimmerfold::platform

template <>
struct std::is_error_code_enum<glimmerfold::platform::FsErrc> : std::true_type {};
