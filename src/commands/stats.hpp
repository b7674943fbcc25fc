#pragma once
// The statistics command: the totals of every run, as stats.json holds them.

#include "commands/answer.hpp"
#include "commands/app.hpp"
#include "commands/command_args.hpp"
#include "infra/stat/stat.hpp"

namespace glimmerfold::commands {

Answered<infra::stat::Stat> get_stats_body(App& app, const NoArgs& args);

}  // namespace glimmerfold::commands
