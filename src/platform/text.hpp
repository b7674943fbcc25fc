#pragma once
// Text rules shared by every module that shows tool output or compares names: tool output is
// trimmed by Unicode's white-space set, and names are
// compared with ASCII letters folded only.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace glimmerfold::platform {

// The length of the well-formed UTF-8 character that starts at `pos`, or 0 when the bytes there
// are not one.
std::size_t utf8_char_length(std::string_view text, std::size_t pos);

// Returns `bytes` as valid UTF-8, every byte of an ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Appends the code point `cp` to `out` as UTF-8.
void append_utf8(std::string& out, std::uint32_t cp);

// A path's display text: its bytes as valid UTF-8, bad bytes as U+FFFD.
std::string path_display(const std::filesystem::path& path);

// The text without Unicode white space (White_Space property) at either end. Expects UTF-8.
std::string_view trim_unicode_space(std::string_view text);

// ASCII letters folded to lower case; every other byte unchanged.
std::string ascii_lower(std::string_view text);

// Equal when ASCII letters are folded; no other folding.
bool ascii_iequals(std::string_view a, std::string_view b);

// The last `max_bytes` bytes of valid UTF-8 text, moved forward to the next character start
// when the cut falls inside a character, so the result stays valid and never exceeds the limit.
std::string_view utf8_tail(std::string_view text, std::size_t max_bytes);

// A name from outside as it can be shown in a message: control characters (NUL included) as
// \u00XX and the backslash doubled, so the whole name shows and cannot pass for another.
std::string escape_control_chars(std::string_view text);

}  // namespace glimmerfold::platform
