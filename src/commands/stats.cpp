#include "commands/stats.hpp"

#include "infra/config/config_error.hpp"
#include "infra/stat/stat.hpp"

namespace glimmerfold::commands {

Answer get_stats_body(App&, const NoArgs&) {
  // One writer for stats.json and for the answer: the same keys in the same order.
  auto text = infra::stat::write_stat_json(infra::stat::load_stats());
  if (!text) return std::unexpected(infra::config::config_error_to_string(std::move(text.error())));
  return nlohmann::ordered_json::parse(*text);
}

}  // namespace glimmerfold::commands
