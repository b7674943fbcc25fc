#pragma once
// Fresh ids for work names, sessions and tokens.

#include <string>

namespace glimmerfold::infra::work {

// A fresh random version-4 UUID from the system's cryptographic generator, hyphenated lower case.
std::string new_uuid_v4();

}  // namespace glimmerfold::infra::work
