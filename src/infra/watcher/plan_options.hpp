#pragma once
// The MIME type of a watched file, from its extension. How the folder's plan becomes the
// settings of its jobs is infra/config/plan_settings.hpp.

#include <string>
#include <string_view>

namespace glimmerfold::infra::watcher {

// "image/jpeg" for JPG and JPEG and so on (the extension upper-cased, compared exactly); any
// other extension gives "image/" and the extension in lower case.
std::string mime_for_extension(std::string_view extension);

}  // namespace glimmerfold::infra::watcher
