/*
 * Fills a PageStart on each call and serializes it through its RecordInfo field table.
 */
#include "app/page_start.hpp"

#include "infra/config/locale.hpp"
#include "infra/json/record_writer.hpp"

namespace glimmerfold::app {

std::string page_start_json() {
  std::string out;
  // The key written is "systemLanguage", not the member's name.
  infra::json::write_json(PageStart{.system_language = infra::config::detect_system_language()},
                          out);
  return out;
}

}  // namespace glimmerfold::app
