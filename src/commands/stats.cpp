#include "commands/stats.hpp"

#include "infra/config/config_error.hpp"

namespace glimmerfold::commands {

Answered<infra::stat::Stat> get_stats_body(App&, const NoArgs&) {
  auto stats = infra::stat::load_stats();
  // What stats.json's writer refuses (a format name that is not UTF-8) is refused here too.
  if (auto text = infra::stat::write_stat_json(stats); !text)
    return std::unexpected(infra::config::config_error_to_string(std::move(text.error())));
  return stats;
}

}  // namespace glimmerfold::commands
