#pragma once
// The one door for the application's commands: the table of the 36 commands, the taking of
// their arguments and the answer of each call, synchronous bodies on the main loop and
// asynchronous ones on the worker pool.

#include <expected>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app.hpp"
#include "infra/config/app_config.hpp"
#include "infra/processor/queue.hpp"
#include "platform/command_call.hpp"

namespace glimmerfold {

enum class CommandMode { sync, async };

// Where an argument comes from: the application handle, the shared state, or the JSON value
// under its key decoded as the kind says.
enum class ArgKind { app, state, text, text_list, enqueue_file, app_config };

struct ArgSpec {
  ArgKind kind;
  std::string_view key;
};

// The arguments of one call, taken in table order; bodies read them by key.
class TakenArgs {
 public:
  using Value =
      std::variant<std::shared_ptr<AppState>, std::string, std::vector<std::string>,
                   std::shared_ptr<infra::config::AppConfig>, infra::processor::EnqueueFileInput>;
  void put(std::string_view key, Value value) {
    values_.insert_or_assign(std::string(key), std::move(value));
  }
  const std::shared_ptr<AppState>& state() const;
  const std::string& text(std::string_view key) const;
  const std::vector<std::string>& texts(std::string_view key) const;
  const infra::config::AppConfig& config(std::string_view key) const;
  const infra::processor::EnqueueFileInput& enqueue_input(std::string_view key) const;
  // A dialog command's dialog, answered already: the body's request gets the user's answer.
  platform::Dialogs& dialogs() const { return *dialogs_; }
  void set_dialogs(platform::Dialogs& dialogs) { dialogs_ = &dialogs; }

 private:
  std::map<std::string, Value, std::less<>> values_;
  platform::Dialogs* dialogs_ = nullptr;
};

// A body's result: a value (null for none) written as compact JSON, or the error text.
using Answer = std::expected<nlohmann::ordered_json, std::string>;
using CommandBody = Answer (*)(App& app, const TakenArgs& args);

struct CommandEntry {
  std::string_view name;
  CommandMode mode;
  std::vector<ArgSpec> args;
  CommandBody body;
  // Dialog commands (asynchronous): the dialog is shown from the main loop first and the body
  // runs on a worker once the user has answered, so an open dialog holds no worker thread.
  platform::DialogRequest (*dialog)() = nullptr;
};

const std::vector<CommandEntry>& command_table();

// The entry of exactly that name (byte for byte), or null.
const CommandEntry* find_command(std::string_view name);

// Takes the call's arguments in table order; the first that cannot be taken gives the
// rejection text.
std::expected<TakenArgs, std::string> take_args(App& app, const CommandEntry& entry,
                                                const platform::CallArgs& args);

// Main loop. False when the name is none of the table's: the call is left untouched and
// unanswered. True when the call has been answered or a task that answers it has been started.
bool dispatch_command(App& app, platform::CommandCall& call);

}  // namespace glimmerfold
