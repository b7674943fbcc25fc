#include "app/dispatch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "app/tray_menu.hpp"
#include "commands/app_info.hpp"
#include "commands/convert_all.hpp"
#include "commands/dialog_pick.hpp"
#include "commands/file_import.hpp"
#include "commands/ghostscript.hpp"
#include "commands/list_thumbnail.hpp"
#include "commands/logs.hpp"
#include "commands/mcp.hpp"
#include "commands/open_path.hpp"
#include "commands/queue.hpp"
#include "commands/settings.hpp"
#include "commands/stats.hpp"
#include "commands/vips.hpp"
#include "commands/vision_engines.hpp"
#include "commands/watch.hpp"
#include "infra/json/record_shape.hpp"
#include "infra/panic_log/panic_log.hpp"

namespace glimmerfold {
namespace {

using commands::NoArgs;

// "state not managed for field `state` on command `{command}`. ..."
std::string state_not_managed_text(std::string_view command) {
  return fmt::format(
      "state not managed for field `state` on command `{}`. You must register the state before "
      "commands are served",
      command);
}

// The shared state for a body that takes it, or the refusal when it is not registered yet.
std::expected<std::shared_ptr<AppState>, std::string> taken_state(App& app,
                                                                  std::string_view command) {
  auto state = app.state();
  if (!state) return std::unexpected(state_not_managed_text(command));
  return state;
}

template <class Args>
infra::json::Shape arg_shape_of() {
  if constexpr (std::is_same_v<Args, NoArgs>) {
    return {.kind = infra::json::FieldKind::kRecord, .name = "NoArgs"};
  } else {
    return infra::json::shape_of<Args>();
  }
}

template <class Value>
std::optional<infra::json::Shape> answer_shape_of() {
  if constexpr (std::is_void_v<Value>) {
    return std::nullopt;
  } else {
    return infra::json::shape_of<Value>();
  }
}

// The body's outcome as the call's answer: its value through its field table, null for none.
template <class Value>
Answer answer_of(commands::Answered<Value> outcome) {
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  if constexpr (std::is_void_v<Value>) {
    return nlohmann::ordered_json(nullptr);
  } else {
    return commands::answer_json(*outcome);
  }
}

// The rows: each names the record of its command's arguments and passes the decoded record to
// its body, whose value type is the answer's. A body that takes the state gets it first; a dialog
// body gets the answered dialog.
template <class Args, class Value>
CommandEntry command(std::string_view name, CommandMode mode,
                     commands::Answered<Value> (*body)(App&, const Args&)) {
  return {.name = name,
          .mode = mode,
          .run = [name, body](App& app, const platform::CallArgs& call_args) -> Answer {
            auto args = commands::decode_command_args<Args>(name, call_args);
            if (!args) return std::unexpected(std::move(args.error()));
            return answer_of(body(app, *args));
          },
          .dialog = std::nullopt,
          .arg_shape = &arg_shape_of<Args>,
          .answer_shape = &answer_shape_of<Value>};
}

template <class Args, class Value>
CommandEntry command(std::string_view name, CommandMode mode,
                     commands::Answered<Value> (*body)(App&, AppState&, const Args&)) {
  return {.name = name,
          .mode = mode,
          .run = [name, body](App& app, const platform::CallArgs& call_args) -> Answer {
            auto state = taken_state(app, name);
            if (!state) return std::unexpected(std::move(state.error()));
            auto args = commands::decode_command_args<Args>(name, call_args);
            if (!args) return std::unexpected(std::move(args.error()));
            return answer_of(body(app, **state, *args));
          },
          .dialog = std::nullopt,
          .arg_shape = &arg_shape_of<Args>,
          .answer_shape = &answer_shape_of<Value>};
}

template <class Args, class Value>
CommandEntry dialog_command(std::string_view name, platform::DialogRequest (*request)(),
                            commands::Answered<Value> (*body)(App&, platform::Dialogs&,
                                                              const Args&)) {
  return {.name = name,
          .mode = CommandMode::async,
          .run = {},
          .dialog = DialogStep{.request = request,
                               .run = [name, body](App& app, platform::Dialogs& answered,
                                                   const platform::CallArgs& call_args) -> Answer {
                                 auto args = commands::decode_command_args<Args>(name, call_args);
                                 if (!args) return std::unexpected(std::move(args.error()));
                                 return answer_of(body(app, answered, *args));
                               }},
          .arg_shape = &arg_shape_of<Args>,
          .answer_shape = &answer_shape_of<Value>};
}

template <class Args, class Value>
CommandEntry dialog_command(std::string_view name, platform::DialogRequest (*request)(),
                            commands::Answered<Value> (*body)(App&, AppState&, platform::Dialogs&,
                                                              const Args&)) {
  return {.name = name,
          .mode = CommandMode::async,
          .run = {},
          .dialog = DialogStep{.request = request,
                               .run = [name, body](App& app, platform::Dialogs& answered,
                                                   const platform::CallArgs& call_args) -> Answer {
                                 auto state = taken_state(app, name);
                                 if (!state) return std::unexpected(std::move(state.error()));
                                 auto args = commands::decode_command_args<Args>(name, call_args);
                                 if (!args) return std::unexpected(std::move(args.error()));
                                 return answer_of(body(app, **state, answered, *args));
                               }},
          .arg_shape = &arg_shape_of<Args>,
          .answer_shape = &answer_shape_of<Value>};
}

// An asynchronous command whose calls run in the order they came.
CommandEntry in_call_order(CommandEntry entry) {
  entry.in_call_order = true;
  return entry;
}

platform::DialogRequest pick_file_request() {
  return commands::dialog_pick::one_path_request(platform::DialogKind::open_file);
}

platform::DialogRequest pick_folder_request() {
  return commands::dialog_pick::one_path_request(platform::DialogKind::pick_folder);
}

std::vector<CommandEntry> build_table() {
  using enum CommandMode;
  namespace c = commands;
  return {
      // Synchronous commands: run on the main loop.
      command<NoArgs>("get_os", sync, c::get_os_body),
      command<NoArgs>("get_path_info", sync, c::get_path_info_body),
      command<NoArgs>("get_distribution_info", sync, c::get_distribution_info_body),
      command<NoArgs>("get_default_out_dir", sync, c::get_default_out_dir_body),
      command<NoArgs>("detect_system_language", sync, c::detect_system_language_body),
      command<c::NormalizeLocaleArgs>("normalize_locale", sync, c::normalize_locale_body),
      command<NoArgs>("get_stats", sync, c::get_stats_body),
      command<NoArgs>("get_settings", sync, c::get_settings_body),
      command<c::SetSettingsArgs>("set_settings", sync, c::set_settings_body),
      command<NoArgs>("restore_settings", sync, c::restore_settings_body),
      command<c::ResetPlanArgs>("reset_plan", sync, c::reset_plan_body),
      command<NoArgs>("check_vips_version", sync, c::vips::check_vips_version_body),
      command<NoArgs>("check_ghostscript_version", sync,
                      c::ghostscript::check_ghostscript_version_body),
      command<NoArgs>("watch_status", sync, c::watch_status_body),
      command<c::OpenPathArgs>("open_path", sync, c::open_path_body),
      command<c::ExpandDropPathsArgs>("expand_drop_paths", sync, c::expand_drop_paths_body),
      command<c::RemoveFileArgs>("remove_file", sync, c::remove_file_body),
      command<NoArgs>("cancel_convert", sync, c::cancel_convert_body),
      command<NoArgs>("mcp_status", sync, c::mcp_status_body),
      command<NoArgs>("mcp_rotate_token", sync, c::mcp_rotate_token_body),
      command<NoArgs>("export_logs_command", sync, c::export_logs_body),
      command<c::WriteFrontendErrorArgs>("write_frontend_error_command", sync,
                                         c::write_frontend_error_body),
      command<tray::GetTrayMenuArgs>("get_tray_menu", sync, tray::get_tray_menu_body),
      command<tray::RunTrayEntryArgs>("run_tray_entry", sync, tray::run_tray_entry_body),
      // Asynchronous commands: run on the worker pool.
      command<c::ConvertAllArgs>("convert_all", async, c::convert_all_body),
      // Copies the sources, which may be slow; the queue keeps the order of the page's calls.
      in_call_order(command<c::EnqueueFilesArgs>("enqueue_files", async, c::enqueue_files_body)),
      dialog_command<NoArgs>("import_directory_dialog", c::import_directory_request,
                             c::import_directory_dialog_body),
      dialog_command<NoArgs>("import_files_dialog", c::import_files_request,
                             c::import_files_dialog_body),
      command<c::GenerateListThumbnailArgs>("generate_list_thumbnail", async,
                                            c::generate_list_thumbnail_body),
      command<c::GenerateComparePreviewArgs>("generate_compare_preview", async,
                                             c::generate_compare_preview_body),
      dialog_command<NoArgs>("pick_out_dir_dialog", pick_folder_request,
                             c::dialog_pick::pick_out_dir_dialog_body),
      dialog_command<NoArgs>("pick_vips_path_dialog", pick_file_request,
                             c::vips::pick_vips_path_dialog_body),
      dialog_command<NoArgs>("pick_ghostscript_path_dialog", pick_file_request,
                             c::ghostscript::pick_ghostscript_path_dialog_body),
      command<NoArgs>("install_vips_engine", async, c::vips::install_vips_engine_body),
      command<NoArgs>("install_ghostscript_engine", async,
                      c::ghostscript::install_ghostscript_engine_body),
      dialog_command<NoArgs>("pick_infer_path_dialog", pick_file_request,
                             c::vision_engines::pick_infer_path_dialog_body),
      dialog_command<NoArgs>("pick_realesrgan_path_dialog", pick_file_request,
                             c::vision_engines::pick_realesrgan_path_dialog_body),
      command<c::vision_engines::InstallVisionEngineArgs>(
          "install_vision_engine", async, c::vision_engines::install_vision_engine_body),
      command<NoArgs>("check_vision_engines", async, c::vision_engines::check_vision_engines_body),
  };
}

// Takes the arguments, runs the body and answers the call, whatever the body does. Runs on the
// main loop for a synchronous command, on a worker for an asynchronous one. `answered`: a dialog
// command's dialog with the user's answer.
void run_call(App& app, const CommandEntry& entry, platform::CommandCall& call,
              platform::Dialogs* answered = nullptr) {
  Answer answer;
  try {
    if (entry.dialog && answered)
      answer = entry.dialog->run(app, *answered, call.args);
    else if (entry.run)
      answer = entry.run(app, call.args);
    else
      answer = std::unexpected(std::string(platform::kChannelClosed));
  } catch (...) {
    auto error = std::current_exception();
    infra::panic_log::report_escaped_panic(error);
    answer = std::unexpected(
        commands::failed_inside_text(entry.name, infra::panic_log::panic_message(error)));
  }
  if (answer)
    call.reply->resolve(*answer);
  else
    call.reply->reject(std::move(answer.error()));
}

// A dialog that was answered before the body ran: the body's one request gets that answer.
class AnsweredDialog final : public platform::Dialogs {
 public:
  explicit AnsweredDialog(platform::DialogAnswer answer)
      : answer_(std::in_place, std::move(answer)) {}
  void show_dialog(platform::DialogRequest,
                   std::function<void(platform::DialogAnswer)> done) override {
    // A second request is dropped: its waiter sees "channel closed".
    if (!answer_) return;
    auto answer = std::move(*answer_);
    answer_.reset();
    done(std::move(answer));
  }

 private:
  std::optional<platform::DialogAnswer> answer_;
};

// A dialog command whose dialog is open. Nothing waits for the dialog: its answer starts the
// body on a worker. A dialog dropped unanswered (its callback destroyed) answers the call
// "channel closed" on the spot, without reaching for the pool, which may be gone by then.
class OpenDialogCall {
 public:
  OpenDialogCall(App& app, const CommandEntry& entry, platform::CommandCall call)
      : app_(app), entry_(entry), call_(std::move(call)) {}
  OpenDialogCall(const OpenDialogCall&) = delete;
  OpenDialogCall& operator=(const OpenDialogCall&) = delete;
  ~OpenDialogCall() {
    if (!started_) call_.reply->reject(std::string(platform::kChannelClosed));
  }

  // Main loop, with the user's answer.
  void answered(platform::DialogAnswer answer) {
    if (started_) return;
    started_ = true;
    auto reply = call_.reply;
    auto task = [&app = app_, entry = &entry_, call = std::move(call_),
                 answer = std::move(answer)]() mutable {
      AnsweredDialog dialog(std::move(answer));
      run_call(app, *entry, call, &dialog);
    };
    if (!app_.pool().submit(std::move(task))) reply->reject(std::string(commands::kShuttingDown));
  }

 private:
  App& app_;
  const CommandEntry& entry_;
  platform::CommandCall call_;
  bool started_ = false;
};

// The waiting calls of one in-order command of one application. Each call is a task of its own,
// submitted once the call before it has been answered, so that no call holds a worker while it
// waits and a stopping pool ends the lane.
class CallLane {
 public:
  // Main loop.
  void add(App& app, const CommandEntry& entry, platform::CommandCall call) {
    {
      std::lock_guard lock(mutex_);
      waiting_.push_back(std::move(call));
      if (running_) return;
      running_ = true;
    }
    start_next(app, entry);
  }

 private:
  // A submitted call's task; dropped unrun (the pool stopped), it ends the lane.
  struct Turn {
    CallLane& lane;
    platform::CommandCall call;
    bool ran = false;
    ~Turn() {
      if (!ran) lane.end(call);
    }
  };

  // Any thread: submits the first waiting call; with none left, the lane is idle again.
  void start_next(App& app, const CommandEntry& entry) {
    std::shared_ptr<Turn> turn;
    {
      std::lock_guard lock(mutex_);
      if (waiting_.empty()) {
        running_ = false;
        return;
      }
      turn = std::make_shared<Turn>(*this, std::move(waiting_.front()));
      waiting_.pop_front();
    }
    // Refused or dropped, the turn's end answers its call and those behind it.
    (void)app.pool().submit([this, &app, &entry, turn] {
      turn->ran = true;
      run_call(app, entry, turn->call);
      start_next(app, entry);
    });
  }

  // The pool is gone: this call and every waiting one are answered as the program's end.
  void end(platform::CommandCall& call) {
    std::deque<platform::CommandCall> dropped;
    {
      std::lock_guard lock(mutex_);
      dropped.swap(waiting_);
      running_ = false;
    }
    call.reply->reject(std::string(commands::kShuttingDown));
    for (auto& waiting : dropped) waiting.reply->reject(std::string(commands::kShuttingDown));
  }

  std::mutex mutex_;  // guards waiting_ and running_
  std::deque<platform::CommandCall> waiting_;
  bool running_ = false;  // a call's task is submitted or running
};

// The lane of an in-order command for this application; lanes live as long as the process.
CallLane& call_lane(const App& app, const CommandEntry& entry) {
  static std::mutex mutex;
  static std::map<std::pair<const App*, const CommandEntry*>, CallLane> lanes;
  std::lock_guard lock(mutex);
  return lanes[{&app, &entry}];
}

}  // namespace

const std::vector<CommandEntry>& command_table() {
  static const std::vector<CommandEntry> table = build_table();
  return table;
}

const CommandEntry* find_command(std::string_view name) {
  const auto& table = command_table();
  auto it = std::ranges::find(table, name, &CommandEntry::name);
  return it == table.end() ? nullptr : &*it;
}

bool dispatch_command(App& app, platform::CommandCall& call) {
  const CommandEntry* entry = find_command(call.name);
  if (!entry) return false;
  if (entry->mode == CommandMode::sync) {
    run_call(app, *entry, call);
    return true;
  }
  if (entry->dialog) {
    auto open = std::make_shared<OpenDialogCall>(app, *entry, std::move(call));
    // Runs on the main loop when the user answers.
    app.shell().show_dialog(entry->dialog->request(), [open](platform::DialogAnswer answer) {
      open->answered(std::move(answer));
    });
    return true;
  }
  if (entry->in_call_order) {
    call_lane(app, *entry).add(app, *entry, std::move(call));
    return true;
  }
  // Runs on a worker; the call is answered when the body completes.
  auto reply = call.reply;  // kept to answer when the pool refuses the task
  auto task = [&app, entry, call = std::move(call)]() mutable { run_call(app, *entry, call); };
  if (!app.pool().submit(std::move(task))) reply->reject(std::string(commands::kShuttingDown));
  return true;
}

}  // namespace glimmerfold
