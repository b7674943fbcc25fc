#pragma once
// Release versions as the manifest and the program name them: MAJOR.MINOR.PATCH with an optional
// pre-release and build part, ordered as semantic versions are.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glimmerfold::infra::updater {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers; empty: a release

  // Build metadata does not take part in the order.
  std::strong_ordering operator<=>(const Version& other) const;
  bool operator==(const Version& other) const { return (*this <=> other) == 0; }
};

// "2.0.3", "v2.1.0-beta.2+abc"; none for anything else.
std::optional<Version> parse_version(std::string_view text);

}  // namespace glimmerfold::infra::updater
