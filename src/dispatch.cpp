/*
 * Serves commands that arrive by name: a call is matched against a static table, its arguments are
 * taken in the entry's order, the body runs, and the outcome resolves or rejects the reply. A
 * synchronous entry does this inside dispatch_command on the main loop; an asynchronous one is
 * moved into a task for the worker pool. A dialog entry first shows its dialog from the main loop,
 * and the user's answer starts the pool task. The three routes meet in run_call, which turns an
 * escaped exception into a rejection, so bodies report ordinary failures as error text.
 */
#include "dispatch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>

#include "app_identity.hpp"
#include "app_state.hpp"
#include "commands/dialog_pick.hpp"
#include "commands/engines.hpp"
#include "commands/optimize.hpp"
#include "commands/optimize_batch.hpp"
#include "commands/pdf.hpp"
#include "commands/settings.hpp"
#include "commands/vips.hpp"
#include "commands/vision_engines.hpp"
#include "info_commands.hpp"
#include "infra/config/config_error.hpp"
#include "infra/config/data_dir.hpp"
#include "infra/config/decoders.hpp"
#include "infra/list_thumb/list_thumb.hpp"
#include "infra/log_export/log_export.hpp"
#include "infra/stat/stat.hpp"
#include "infra/updater/updater.hpp"
#include "infra/watcher/service.hpp"
#include "panic_log.hpp"
#include "platform/opener.hpp"
#include "platform/text.hpp"
#include "setup.hpp"

namespace glimmerfold {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

// The value under `key` decoded by the argument's kind, or the detail of the refusal.
std::expected<TakenArgs::Value, std::string> decode_arg(ArgKind kind, const json& value) {
  // A decoder's error text is passed up as it is; take_args puts the key and the command name in
  // front of it.
  switch (kind) {
    case ArgKind::text: {
      std::string text;
      if (auto ok = infra::json::decode_json_value(value, text); !ok)
        return std::unexpected(ok.error());
      return text;
    }
    case ArgKind::text_list: {
      std::vector<std::string> texts;
      if (auto ok = infra::json::decode_json_value(value, texts); !ok)
        return std::unexpected(ok.error());
      return texts;
    }
    case ArgKind::app_config: {
      auto config = infra::json::decode_record_from_value<infra::config::AppConfig>(value);
      if (!config) return std::unexpected(config.error());
      // The variant holds the config by shared pointer. It is never null here, which is why
      // TakenArgs::config can dereference it without a test.
      return std::make_shared<infra::config::AppConfig>(std::move(*config));
    }
    case ArgKind::enqueue_file: {
      auto input = commands::decode_enqueue_file_input(value);
      if (!input) return std::unexpected(input.error());
      return std::move(*input);
    }
    case ArgKind::app:
    case ArgKind::state:
      break;  // taken by take_args without looking at the arguments
  }
  return std::unexpected(std::string("argument kind without a JSON value"));
}

// Commands whose bodies belong to parts of the system that this version does not contain yet.
template <std::size_t N>
struct Text {
  constexpr Text(const char (&s)[N]) { std::copy_n(s, N, chars); }
  char chars[N];
};

template <Text Name, Text Missing>
Answer not_built(App&, const TakenArgs&) {
  return std::unexpected(fmt::format("command `{}` is not available: this version lacks {}",
                                     Name.chars, Missing.chars));
}

// take_args skips this kind and stores nothing for it, since the body receives the App as its
// first parameter anyway.
constexpr ArgSpec kApp{ArgKind::app, "app"};
// The key must stay "state": take_args stores the pointer under it, and TakenArgs::state() looks
// up that same literal.
constexpr ArgSpec kState{ArgKind::state, "state"};
constexpr ArgSpec text_arg(std::string_view key) {
  return {ArgKind::text, key};
}

// A body's outcome as the answer: its value through `to_json`, its error text unchanged.
template <class T, class ToJson>
Answer answer_with(std::expected<T, std::string> outcome, ToJson to_json) {
  // A failed outcome returns before to_json is called, so the converters below can count on a
  // value.
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return to_json(*outcome);
}

// For bodies that succeed without a value: the call is still resolved, with JSON null.
Answer answer_null(std::expected<void, std::string> outcome) {
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return ordered_json(nullptr);
}

ordered_json text_or_null(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json(nullptr);
}

ordered_json as_text(const std::string& text) {
  return ordered_json(text);
}

// A generic lambda can be passed as an argument where an overloaded name cannot. The to_json it
// calls is found through the record's own namespace, so one object serves records of several
// modules.
constexpr auto kRecordJson = [](const auto& record) { return to_json(record); };

// Where vips is looked for and unpacked in this process: the data folder (none when it cannot
// be resolved) and the installed resources.
infra::vips::VipsLocations vips_locations(const App& app) {
  infra::vips::VipsLocations where;
  // A failure here is not an error for the caller: data_dir keeps its default and the search goes
  // on with the resources alone.
  if (auto dir = infra::config::data_dir()) where.data_dir = std::move(*dir);
  where.resource_dir = app.services().resource_dir;
  return where;
}

Answer get_os_body(App&, const TakenArgs&) {
  return ordered_json(kOsName);
}

Answer get_distribution_info_body(App& app, const TakenArgs&) {
  ordered_json info;
  info["channel"] = "direct";
  // Only a build with an endpoint and a key has an updater; the interface still offers the
  // check, which then says that this build has none.
  const auto* updater = app.services().updater;
  info["updaterEnabled"] = updater != nullptr && updater->configured();
  info["checkUpdatesUiEnabled"] = true;
  info["visionEngineDownloadEnabled"] = true;
  return info;
}

Answer get_stats_body(App&, const TakenArgs&) {
  // One writer for stats.json and for the answer: the same keys in the same order.
  auto text = infra::stat::write_stat_json(infra::stat::load_stats());
  if (!text) return std::unexpected(infra::config::config_error_to_string(std::move(text.error())));
  // Parsing into ordered_json keeps the writer's key order; plain json would sort the keys by
  // name.
  return ordered_json::parse(*text);
}

Answer check_vips_version_body(App& app, const TakenArgs& args) {
  return answer_with(
      commands::vips::check_vips_version(args.state()->app_config, vips_locations(app)),
      kRecordJson);
}

Answer check_ghostscript_version_body(App&, const TakenArgs& args) {
  return answer_with(commands::pdf::check_ghostscript_version(args.state()->app_config),
                     kRecordJson);
}

Answer watch_status_body(App&, const TakenArgs& args) {
  return answer_with(infra::watcher::watch_status(*args.state()), [](const auto& entries) {
    // Starts as an explicit array so that no entries gives [] and not null, which is what a
    // default ordered_json would be.
    ordered_json list = ordered_json::array();
    for (const auto& entry : entries) list.push_back(infra::watcher::to_json(entry));
    return list;
  });
}

Answer open_path_body(App& app, const TakenArgs& args) {
  platform::Opener* opener = app.services().opener;
  if (!opener)
    return std::unexpected(
        std::string("command `open_path` is not available: this process has no opener"));
  return answer_null(commands::open_path(*opener, args.text("path")));
}

Answer expand_drop_paths_body(App&, const TakenArgs& args) {
  // The expansion has no error branch, so this body always resolves. import_directory_dialog
  // answers through the same converter and so has the same shape.
  return commands::drop_expansion_to_json(commands::expand_drop_paths(args.texts("paths")));
}

Answer enqueue_file_body(App&, const TakenArgs& args) {
  return answer_null(
      commands::enqueue_file(args.state()->conversion_queue, args.enqueue_input("file")));
}

Answer remove_file_body(App&, const TakenArgs& args) {
  return answer_null(commands::remove_file(args.state()->conversion_queue, args.text("id")));
}

Answer cancel_convert_body(App&, const TakenArgs& args) {
  return answer_null(commands::cancel_convert(args.state()->conversion_queue));
}

Answer export_logs_body(App&, const TakenArgs&) {
  return answer_with(infra::log_export::export_logs_zip(logs_dir()),
                     [](const std::filesystem::path& archive) {
                       return ordered_json(platform::path_display(archive));
                     });
}

Answer write_frontend_error_body(App&, const TakenArgs& args) {
  return answer_null(write_frontend_error_command(args.text("error")));
}

// Worker thread: returns when every worker of the batch has ended.
Answer convert_all_body(App& app, const TakenArgs& args) {
  // The reference stays valid for the whole batch because args shares ownership of the state, and
  // run_call keeps args until the body returns.
  AppState& state = *args.state();
  return answer_with(commands::convert_all({.events = app.shell(),
                                            .app_config = state.app_config,
                                            .queue = state.conversion_queue,
                                            .vips_locations = vips_locations(app),
                                            .permits = 0},
                                           args.texts("baseDirectories")),
                     kRecordJson);
}

// Worker thread, like every dialog body below, once the dialog has been answered.
Answer import_directory_dialog_body(App&, const TakenArgs& args) {
  return answer_with(commands::import_directory_dialog(args.dialogs()),
                     commands::drop_expansion_to_json);
}

Answer import_files_dialog_body(App&, const TakenArgs& args) {
  return answer_with(commands::import_files_dialog(args.dialogs()),
                     [](const std::vector<std::string>& files) { return ordered_json(files); });
}

Answer generate_list_thumbnail_body(App& app, const TakenArgs& args) {
  // An outcome without a path text resolves with null; the call is rejected just when the outcome
  // carries an error.
  return answer_with(infra::list_thumb::generate_list_thumbnail(
                         args.state()->app_config, vips_locations(app), args.text("path")),
                     text_or_null);
}

Answer pick_out_dir_dialog_body(App&, const TakenArgs& args) {
  // Two different results besides a chosen folder: an empty optional resolves with null, an error
  // rejects the call.
  return answer_with(commands::pick_out_dir_dialog(args.dialogs()), text_or_null);
}

Answer pick_vips_path_dialog_body(App&, const TakenArgs& args) {
  // The outcome is a plain string here, not an optional, so unlike pick_out_dir_dialog this
  // command has no null answer.
  return answer_with(
      commands::vips::pick_vips_path_dialog(args.dialogs(), args.state()->app_config), as_text);
}

Answer pick_ghostscript_path_dialog_body(App&, const TakenArgs& args) {
  return answer_with(
      commands::pdf::pick_ghostscript_path_dialog(args.dialogs(), args.state()->app_config),
      as_text);
}

Answer install_vips_engine_body(App& app, const TakenArgs& args) {
  return answer_with(
      commands::vips::install_vips_engine(args.state()->app_config, vips_locations(app)),
      kRecordJson);
}

Answer install_ghostscript_engine_body(App&, const TakenArgs& args) {
  return answer_with(commands::pdf::install_ghostscript_engine(args.state()->app_config),
                     kRecordJson);
}

// Used as the dialog function of table entries: dispatch_command calls it on the main loop to get
// the request that is shown, before the body has started.
platform::DialogRequest pick_file_request() {
  return commands::dialog_pick::one_path_request(platform::DialogKind::open_file);
}

platform::DialogRequest pick_folder_request() {
  return commands::dialog_pick::one_path_request(platform::DialogKind::pick_folder);
}

#define GF_MISSING(name, what) &not_built<name, what>

// Rules for an entry: its name must be unique, because find_command stops at the first match; its
// args must list each key the body reads, with the matching kind, because the getters of TakenArgs
// do not check for a missing key; and a body that calls args.dialogs() needs a dialog function and
// async mode, because the dialog pointer is set on that route alone.
std::vector<CommandEntry> build_table() {
  using enum CommandMode;
  // For example, reset_plan called with {"id": "a"}: the app argument is skipped, the state is
  // stored under "state" and "a" under "id", and then the body runs on the main loop.
  return {
      // Synchronous commands: run on the main loop.
      {"get_os", sync, {}, get_os_body},
      {"get_path_info", sync, {kApp}, get_path_info_body},
      {"get_distribution_info", sync, {}, get_distribution_info_body},
      {"get_default_out_dir", sync, {}, get_default_out_dir_body},
      {"detect_system_language", sync, {}, detect_system_language_body},
      {"normalize_locale", sync, {text_arg("locale")}, normalize_locale_body},
      {"get_stats", sync, {kApp}, get_stats_body},
      {"get_settings", sync, {kState}, commands::get_settings_body},
      {"set_settings",
       sync,
       {kApp, kState, {ArgKind::app_config, "config"}},
       commands::set_settings_body},
      {"restore_settings", sync, {kApp, kState}, commands::restore_settings_body},
      {"reset_plan", sync, {kApp, kState, text_arg("id")}, commands::reset_plan_body},
      {"check_vips_version", sync, {kApp, kState}, check_vips_version_body},
      {"check_ghostscript_version", sync, {kState}, check_ghostscript_version_body},
      {"watch_status", sync, {kState}, watch_status_body},
      {"open_path", sync, {kApp, text_arg("path")}, open_path_body},
      {"expand_drop_paths", sync, {{ArgKind::text_list, "paths"}}, expand_drop_paths_body},
      {"enqueue_file", sync, {kState, {ArgKind::enqueue_file, "file"}}, enqueue_file_body},
      {"remove_file", sync, {kState, text_arg("id")}, remove_file_body},
      {"cancel_convert", sync, {kState}, cancel_convert_body},
      {"mcp_status", sync, {kState}, commands::mcp_status_body},
      {"mcp_rotate_token", sync, {kApp, kState}, commands::mcp_rotate_token_body},
      {"export_logs_command", sync, {kApp}, export_logs_body},
      {"write_frontend_error_command", sync, {text_arg("error")}, write_frontend_error_body},
      // Asynchronous commands: run on the worker pool.
      {"convert_all",
       async,
       {kApp, kState, {ArgKind::text_list, "baseDirectories"}},
       convert_all_body},
      {"import_directory_dialog",
       async,
       {kApp},
       import_directory_dialog_body,
       commands::import_directory_request},
      {"import_files_dialog",
       async,
       {kApp},
       import_files_dialog_body,
       commands::import_files_request},
      {"generate_list_thumbnail",
       async,
       {kApp, kState, text_arg("path")},
       generate_list_thumbnail_body},
      {"pick_out_dir_dialog", async, {kApp}, pick_out_dir_dialog_body, pick_folder_request},
      {"pick_vips_path_dialog",
       async,
       {kApp, kState},
       pick_vips_path_dialog_body,
       pick_file_request},
      {"pick_ghostscript_path_dialog",
       async,
       {kApp, kState},
       pick_ghostscript_path_dialog_body,
       pick_file_request},
      {"install_vips_engine", async, {kApp, kState}, install_vips_engine_body},
      {"install_ghostscript_engine", async, {kApp, kState}, install_ghostscript_engine_body},
      {"pick_infer_path_dialog",
       async,
       {kApp, kState},
       commands::vision_engines::pick_infer_path_dialog_body,
       pick_file_request},
      {"pick_realesrgan_path_dialog",
       async,
       {kApp, kState},
       commands::vision_engines::pick_realesrgan_path_dialog_body,
       pick_file_request},
      {"install_vision_engine",
       async,
       {kApp, kState, text_arg("id")},
       commands::vision_engines::install_vision_engine_body},
      {"check_vision_engines",
       async,
       {kApp, kState},
       commands::vision_engines::check_vision_engines_body},
  };
}

#undef GF_MISSING

// Takes the arguments, runs the body and answers the call, whatever the body does. Runs on the
// main loop for a synchronous command, on a worker for an asynchronous one. `answered`: a dialog
// command's dialog with the user's answer.
void run_call(App& app, const CommandEntry& entry, platform::CommandCall& call,
              platform::Dialogs* answered = nullptr) {
  Answer answer;
  // Taking the arguments is inside the try as well, so an exception from a decoder rejects the
  // call just as one from the body does.
  try {
    auto args = take_args(app, entry, call.args);
    // args keeps a bare pointer, so the dialog has to outlive it; the caller's dialog does, as
    // args ends with this block.
    if (args && answered) args->set_dialogs(*answered);
    // Refused arguments become the answer directly, and the body is not called.
    answer = args ? entry.body(app, *args) : std::unexpected(args.error());
  } catch (...) {
    // Captured once so that the log report and the rejection text describe the same exception.
    auto error = std::current_exception();
    report_escaped_panic(error);
    answer = std::unexpected(
        fmt::format("command `{}` failed inside: {}", entry.name, panic_message(error)));
  }
  // Done after the try block, so an exception thrown while resolving cannot lead to a second
  // answer through the catch above.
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
  // The request is ignored, since the user has already answered the one from the entry's dialog
  // function; the body should therefore ask for the same kind of dialog. `done` runs on the
  // calling thread before this function returns.
  void show_dialog(platform::DialogRequest,
                   std::function<void(platform::DialogAnswer)> done) override {
    // A second request is dropped: its waiter sees "channel closed".
    if (!answer_) return;
    // The answer is taken out and the slot emptied before the callback runs, so a request made
    // from inside `done` already counts as the second one.
    auto answer = std::move(*answer_);
    answer_.reset();
    done(std::move(answer));
  }

 private:
  // Filled at construction and empty once the first request has been served.
  std::optional<platform::DialogAnswer> answer_;
};

// A dialog command whose dialog is open. Nothing waits for the dialog: its answer starts the
// body on a worker. A dialog dropped unanswered (its callback destroyed) answers the call
// "channel closed" on the spot, without reaching for the pool, which may be gone by then.
class OpenDialogCall {
 public:
  OpenDialogCall(App& app, const CommandEntry& entry, platform::CommandCall call)
      : app_(app), entry_(entry), call_(std::move(call)) {}
  // A copy would share the same reply, and both destructors could then reject it.
  OpenDialogCall(const OpenDialogCall&) = delete;
  OpenDialogCall& operator=(const OpenDialogCall&) = delete;
  ~OpenDialogCall() {
    // Runs on whichever thread drops the last copy of the dialog callback. Once started_ is set,
    // call_ has been moved from and must not be touched here.
    if (!started_) call_.reply->reject("channel closed");
  }

  // Main loop, with the user's answer.
  void answered(platform::DialogAnswer answer) {
    // A repeated answer is ignored: call_ now belongs to the task of the first one.
    if (started_) return;
    // Set before the submit, whatever its result: from here on the task or the refusal below
    // answers the call, and the destructor must stay silent.
    started_ = true;
    // Copied first, because the next statement moves call_ into the task, and a refused task takes
    // the call with it.
    auto reply = call_.reply;
    // The task does not capture this object, which may be destroyed as soon as the callback is
    // dropped. It keeps a reference to the app and a pointer to the entry, so the app must outlive
    // the pool's tasks.
    auto task = [&app = app_, entry = &entry_, call = std::move(call_),
                 answer = std::move(answer)]() mutable {
      AnsweredDialog dialog(std::move(answer));
      run_call(app, *entry, call, &dialog);
    };
    if (!app_.pool().submit(std::move(task))) reply->reject("the application is shutting down");
  }

 private:
  // Both references must hold for as long as the dialog is open; the entry lives in the static
  // table.
  App& app_;
  const CommandEntry& entry_;
  platform::CommandCall call_;
  // Tells who owes the answer: the destructor while false, the pool task or its refusal once true.
  bool started_ = false;
};

}  // namespace

const std::shared_ptr<AppState>& TakenArgs::state() const {
  // Valid only for a command whose entry lists kState; the lookup has no branch for a missing key.
  return std::get<std::shared_ptr<AppState>>(values_.find("state")->second);
}

const std::string& TakenArgs::text(std::string_view key) const {
  // The key must be among the entry's args. A key stored with another kind makes std::get throw,
  // which run_call turns into a rejection.
  return std::get<std::string>(values_.find(key)->second);
}

const std::vector<std::string>& TakenArgs::texts(std::string_view key) const {
  return std::get<std::vector<std::string>>(values_.find(key)->second);
}

const infra::config::AppConfig& TakenArgs::config(std::string_view key) const {
  return *std::get<std::shared_ptr<infra::config::AppConfig>>(values_.find(key)->second);
}

const infra::processor::EnqueueFileInput& TakenArgs::enqueue_input(std::string_view key) const {
  return std::get<infra::processor::EnqueueFileInput>(values_.find(key)->second);
}

const std::vector<CommandEntry>& command_table() {
  // Built on first use, which the language makes thread-safe, and not changed afterwards. Tasks
  // and open dialogs can therefore keep pointers to entries.
  static const std::vector<CommandEntry> table = build_table();
  return table;
}

const CommandEntry* find_command(std::string_view name) {
  const auto& table = command_table();
  // A linear scan that compares the name member of the entries; the result points into the static
  // table, so callers need not copy it.
  auto it = std::ranges::find(table, name, &CommandEntry::name);
  return it == table.end() ? nullptr : &*it;
}

std::expected<TakenArgs, std::string> take_args(App& app, const CommandEntry& entry,
                                                const platform::CallArgs& args) {
  TakenArgs taken;
  // The order decides which refusal is reported: for reset_plan a missing state is named before a
  // missing id. What was taken up to then is discarded.
  for (const ArgSpec& spec : entry.args) {
    if (spec.kind == ArgKind::app) continue;  // every body receives the handle
    if (spec.kind == ArgKind::state) {
      // A shared pointer of its own, so the state lives at least as long as these arguments, also
      // on a worker.
      auto state = app.state();
      if (!state)
        return std::unexpected(fmt::format(
            "state not managed for field `{}` on command `{}`. You must register the state "
            "before commands are served",
            spec.key, entry.name));
      taken.put(spec.key, std::move(state));
      continue;
    }
    // Checked per argument and after the app and state kinds, so a command that takes only those
    // two accepts a bytes payload.
    const json* object = std::get_if<json>(&args);
    if (!object)
      return std::unexpected(invalid_args(
          spec.key, entry.name,
          fmt::format(
              "command {} expected a value for key {} but the IPC call used a bytes payload",
              entry.name, spec.key)));
    // A payload that is not an object is treated like a missing key. For example, [1] sent to
    // open_path gives "invalid args `path` for command `open_path`: command open_path missing
    // required key path". A key that is present with null counts as found and goes to the decoder.
    auto found = object->is_object() ? object->find(spec.key) : object->end();
    if (!object->is_object() || found == object->end())
      return std::unexpected(
          invalid_args(spec.key, entry.name,
                       fmt::format("command {} missing required key {}", entry.name, spec.key)));
    auto value = decode_arg(spec.kind, *found);
    if (!value) return std::unexpected(invalid_args(spec.key, entry.name, value.error()));
    taken.put(spec.key, std::move(*value));
  }
  return taken;
}

bool dispatch_command(App& app, platform::CommandCall& call) {
  const CommandEntry* entry = find_command(call.name);
  // Returns before anything is moved out of the call, so the caller can still answer it.
  if (!entry) return false;
  if (entry->mode == CommandMode::sync) {
    run_call(app, *entry, call);
    return true;
  }
  if (entry->dialog) {
    // Shared because std::function needs a copyable callback and OpenDialogCall cannot be copied.
    // When the last holder lets go without an answer, its destructor rejects the call. The
    // arguments are not looked at until the body's task runs, after the user has answered.
    auto open = std::make_shared<OpenDialogCall>(app, *entry, std::move(call));
    // Runs on the main loop when the user answers.
    app.shell().show_dialog(entry->dialog(), [open](platform::DialogAnswer answer) {
      open->answered(std::move(answer));
    });
    return true;
  }
  // Runs on a worker; the call is answered when the body completes.
  auto reply = call.reply;  // kept to answer when the pool refuses the task
  // Moves the call out of the caller's object, so the caller must not use it afterwards. The
  // lambda is mutable because run_call takes the call by non-const reference.
  auto task = [&app, entry, call = std::move(call)]() mutable { run_call(app, *entry, call); };
  if (!app.pool().submit(std::move(task))) reply->reject("the application is shutting down");
  return true;
}

}  // namespace glimmerfold
