#pragma once
// What the main window's page is told before its first script runs, so that its first frame
// already shows what the back end will say: the interface language the back end takes from the
// system (the settings' language until the user picks another).

#include <string>
#include <string_view>
#include <tuple>

#include "infra/json/record_fields.hpp"

namespace glimmerfold::app {

struct PageStart {
  std::string system_language;
};

// The record as the window's `page_start` JSON object, read from the session now.
std::string page_start_json();

}  // namespace glimmerfold::app

namespace glimmerfold::infra::json {

template <>
struct RecordInfo<app::PageStart> {
  static constexpr std::string_view kName = "PageStart";
  static constexpr std::tuple kFields{field("systemLanguage", &app::PageStart::system_language)};
};

}  // namespace glimmerfold::infra::json
