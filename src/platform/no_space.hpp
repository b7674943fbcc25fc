#pragma once
// Writes that find no room: telling a full disk from other failures, so that the user reads that
// a folder is full (which they can mend) rather than that a source could not be read.

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace glimmerfold::platform {

// Whether an errno value says that the file system has no room left: ENOSPC, or EDQUOT (the
// user's quota is used up).
bool is_no_space(int code);
bool is_no_space(const std::error_code& ec);

// Whether the file system holding `folder` has less than 1 MiB left for this user: a tool that
// failed while writing there has most likely run out of space, though it may not say so.
bool folder_nearly_full(const std::filesystem::path& folder);

// "the folder F is full: No space left on device (os error 28)", with the text of `code` when it
// is a no-space code and `what` for "folder" when the caller knows more ("temporary folder").
std::string full_folder_text(const std::filesystem::path& folder, int code = ENOSPC,
                             std::string_view what = "folder");

}  // namespace glimmerfold::platform
