#pragma once
// Interface language tags and the default output folder.

#include <filesystem>
#include <string>
#include <string_view>

namespace glimmerfold::infra::config {

// Maps any locale tag to one of the interface languages (infra/config/languages.hpp): an alias to
// its language, a tag that begins with a two-letter one to that. Case-sensitive, nothing trimmed;
// everything unknown is "en".
std::string normalize_locale(std::string_view tag);

// The interface language of the user's session: the first entry of LANGUAGE, else LC_ALL,
// LC_MESSAGES, LANG (the first that is set and not empty), without codeset and modifier;
// "C" and "POSIX" count as "en". Normalised with normalize_locale; "en" when nothing is set.
std::string detect_system_language();

// HOME joined with "Glimmerfold"; an empty HOME gives the relative path "Glimmerfold", an unset
// one "./". Neither created nor tested here.
std::filesystem::path default_output_dir();

}  // namespace glimmerfold::infra::config
