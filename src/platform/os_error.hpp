#pragma once
// Operating-system errors are shown everywhere in one form: the system's message followed by
// " (os error N)", for example "No such file or directory (os error 2)".

#include <string>
#include <system_error>

namespace glimmerfold::platform {

// The text of an errno value in the form above.
std::string os_error_text(int code);

// The same form for an error code (std::filesystem and friends); a code that is not a system
// error keeps its category's message.
std::string os_error_text(const std::error_code& ec);

}  // namespace glimmerfold::platform
