#pragma once
// One named spdlog logger per module target; all of them write through one shared
// fan-out sink, so the program can add its file sink and tests a capturing sink.

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

#include <memory>
#include <string_view>

namespace glimmerfold::log {

// Returns the logger of a module target such as "glimmerfold_lib::infra::config",
// creating it on first use. Thread-safe.
std::shared_ptr<spdlog::logger> get(std::string_view target);

// Adds or removes a sink that receives the records of every module logger.
void add_sink(spdlog::sink_ptr sink);
void remove_sink(const spdlog::sink_ptr& sink);

// Sets the level of every module logger created so far and of those created later.
void set_level(spdlog::level::level_enum level);

}  // namespace glimmerfold::log
