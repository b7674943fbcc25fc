#pragma once
// The facts about the machine that go with every event and every feedback.

#include <nlohmann/json.hpp>
#include <string>

namespace glimmerfold::analytics {

// "name@version" of this component; 32 characters.
inline constexpr std::string_view kSdkVersion = "veskanalytics-shell-plugin@1.0.0";

struct SystemProps {
  bool is_debug = false;
  std::string os_name;
  std::string os_version;  // "major.minor.build", or "Unknown"
  std::string locale;      // the user's first interface language, or empty
  std::string engine_name;
  std::string engine_version;  // or empty

  // The web engine is the shell's to name; the rest is read from the system. Never fails.
  static SystemProps collect(std::string engine_name, std::string engine_version);
  // The eight keys, in ascending order as the service reads them.
  nlohmann::json to_json(const std::string& app_version) const;
};

}  // namespace glimmerfold::analytics
