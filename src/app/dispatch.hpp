#pragma once
// The one door for the application's commands: the table of the commands and the routing of
// each call, synchronous bodies on the main loop and asynchronous ones on the worker pool (a body
// that reads or copies the user's files is asynchronous: such a file may be slow, or never end).
// The bodies live with their families in src/commands/; each row names the record of its command's
// arguments (commands/command_args.hpp), the body takes that record and gives back a typed value
// (commands/answer.hpp), which the row writes as the answer.

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "commands/answer.hpp"
#include "commands/app_state.hpp"
#include "commands/command_args.hpp"
#include "infra/json/record_shape.hpp"
#include "platform/command_call.hpp"
#include "platform/shell.hpp"

namespace glimmerfold {

using commands::Answer;

enum class CommandMode { sync, async };

// Decodes the call's arguments into the row's record and runs the body with it. A body that
// takes the shared state gets it only when it is registered; the refusal comes before the
// arguments are looked at.
using CommandRun = std::function<Answer(App& app, const platform::CallArgs& args)>;
using DialogCommandRun =
    std::function<Answer(App& app, platform::Dialogs& answered, const platform::CallArgs& args)>;

// Dialog commands (asynchronous): the dialog is shown from the main loop first and the body
// runs on a worker once the user has answered, so an open dialog holds no worker thread. The
// body's one request gets the user's answer.
struct DialogStep {
  platform::DialogRequest (*request)();
  DialogCommandRun run;
};

struct CommandEntry {
  std::string_view name;
  CommandMode mode;
  CommandRun run;                    // empty for a dialog command
  std::optional<DialogStep> dialog;  // dialog commands only
  // Asynchronous commands only: the calls run one after the other in the order they came, so
  // that what they add (the queue's files) keeps the page's order.
  bool in_call_order = false;
  // The argument record's shape: its keys in order and their kinds, which the interface's
  // contract module types the call with; a command without arguments takes the empty "NoArgs".
  infra::json::Shape (*arg_shape)() = nullptr;
  // The answer's shape, which the contract module types the answer and writes its check with;
  // none for a command that answers null.
  std::optional<infra::json::Shape> (*answer_shape)() = nullptr;
};

const std::vector<CommandEntry>& command_table();

// The entry of exactly that name (byte for byte), or null.
const CommandEntry* find_command(std::string_view name);

// Main loop. False when the name is none of the table's: the call is left untouched and
// unanswered. True when the call has been answered or a task that answers it has been started.
bool dispatch_command(App& app, platform::CommandCall& call);

}  // namespace glimmerfold
