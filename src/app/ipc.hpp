#pragma once
// Where every call of a page goes: the shell's own operations ("plugin:event|listen",
// "plugin:window|show", "plugin:app|version", …), then the application's commands; anything
// else is "Command {} not found".

#include "app/app.hpp"
#include "platform/command_call.hpp"

namespace glimmerfold {

// Main loop. Answers `call` exactly once, now or from a task.
void route_call(Application& app, platform::CommandCall call);

}  // namespace glimmerfold
