#pragma once
// The statistics command: the totals of every run, as stats.json holds them.

#include "commands/answer.hpp"
#include "commands/app.hpp"
#include "commands/command_args.hpp"

namespace glimmerfold::commands {

Answer get_stats_body(App& app, const NoArgs& args);

}  // namespace glimmerfold::commands
