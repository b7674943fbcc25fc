/*
 * Collects the operating system's name, kernel version and user language once into a struct and
 * turns it into JSON together with the caller's app version. Each lookup has a fallback, so a
 * missing file or variable gives a plainer value instead of an error.
 */
#include "system_props.hpp"

#include <fmt/format.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <fstream>

namespace glimmerfold::analytics {
namespace {

// PRETTY_NAME of os-release, else the kernel's name.
std::string os_display_name(const struct utsname& uts) {
  // A file that cannot be opened yields no lines, so the loop goes on to the next one.
  for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.starts_with("PRETTY_NAME=")) continue;
      std::string value = line.substr(12);
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\''))
        value = value.substr(1, value.size() - 2);
      if (!value.empty()) return value;
    }
  }
  return uts.sysname;
}

// The kernel release's first three numbers: "6.1.0" of "6.1.0-18-amd64", "5.4.0" of "5.4".
std::string kernel_version(const struct utsname& uts) {
  int numbers[3] = {0, 0, 0};
  int found = 0;
  for (const char* p = uts.release; found < 3 && *p >= '0' && *p <= '9'; ++found) {
    // strtol moves `p` behind the digits. For "5.4" it stops at the end after 4; `found` is raised
    // by hand because break skips the loop's own increment, and the third number stays 0.
    numbers[found] = static_cast<int>(std::strtol(p, const_cast<char**>(&p), 10));
    if (*p != '.') {
      ++found;
      break;
    }
    ++p;
  }
  if (found == 0) return "Unknown";
  return fmt::format("{}.{}.{}", numbers[0], numbers[1], numbers[2]);
}

// "de-DE" of LANGUAGE="de_DE:en" or LANG="de_DE.UTF-8".
std::string preferred_language() {
  // The first variable with a usable value wins; "C" and "POSIX" name no language, so the search
  // goes on past them.
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string tag(value);
    tag = tag.substr(0, tag.find(':'));
    tag = tag.substr(0, tag.find('.'));
    tag = tag.substr(0, tag.find('@'));
    if (tag.empty() || tag == "C" || tag == "POSIX") continue;
    for (char& c : tag)
      if (c == '_') c = '-';
    return tag;
  }
  return {};
}

}  // namespace

SystemProps SystemProps::collect(std::string engine_name, std::string engine_version) {
  SystemProps props;
  struct utsname uts {};
  if (uname(&uts) == 0) {
    props.os_name = os_display_name(uts);
    props.os_version = kernel_version(uts);
  } else {
    props.os_name = "Linux";
    props.os_version = "Unknown";
  }
  props.locale = preferred_language();
  props.engine_name = std::move(engine_name);
  props.engine_version = std::move(engine_version);
  return props;
}

nlohmann::json SystemProps::to_json(const std::string& app_version) const {
  // nlohmann's object keeps its keys sorted.
  return {{"appVersion", app_version},
          {"engineName", engine_name},
          {"engineVersion", engine_version},
          {"isDebug", is_debug},
          {"locale", locale},
          {"osName", os_name},
          {"osVersion", os_version},
          {"sdkVersion", std::string(kSdkVersion)}};
}

}  // namespace glimmerfold::analytics
