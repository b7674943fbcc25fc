#include "dispatch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>

#include "app_identity.hpp"
#include "commands/settings.hpp"
#include "info_commands.hpp"
#include "infra/config/decoders.hpp"
#include "infra/processor/drop_paths.hpp"
#include "panic_log.hpp"

namespace glimmerfold {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

// The value under `key` decoded by the argument's kind, or the detail of the refusal.
std::expected<TakenArgs::Value, std::string> decode_arg(ArgKind kind, const json& value) {
  switch (kind) {
    case ArgKind::text: {
      std::string text;
      if (auto ok = infra::config::decode_json_value(value, text); !ok)
        return std::unexpected(ok.error());
      return text;
    }
    case ArgKind::text_list: {
      std::vector<std::string> texts;
      if (auto ok = infra::config::decode_json_value(value, texts); !ok)
        return std::unexpected(ok.error());
      return texts;
    }
    case ArgKind::app_config: {
      auto config = infra::config::decode_app_config_from_value(value);
      if (!config) return std::unexpected(config.error());
      return std::make_shared<infra::config::AppConfig>(std::move(*config));
    }
    case ArgKind::enqueue_file:
      // Decoded by the conversion pipeline, which owns the record; here only its kind is checked.
      if (!value.is_object() && !value.is_array())
        return std::unexpected(
            infra::config::refuse_kind(infra::config::found_of(value), "struct EnqueueFileInput"));
      return value;
    default:
      return value;
  }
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

constexpr ArgSpec kApp{ArgKind::app, "app"};
constexpr ArgSpec kState{ArgKind::state, "state"};
constexpr ArgSpec text_arg(std::string_view key) {
  return {ArgKind::text, key};
}

Answer get_os_body(App&, const TakenArgs&) {
  return ordered_json(kOsName);
}

Answer get_distribution_info_body(App&, const TakenArgs&) {
  ordered_json info;
  info["channel"] = "direct";
  info["updaterEnabled"] = true;
  info["checkUpdatesUiEnabled"] = true;
  info["visionEngineDownloadEnabled"] = true;
  return info;
}

Answer expand_drop_paths_body(App&, const TakenArgs& args) {
  auto expanded = infra::processor::expand_drop_paths(args.texts("paths"));
  ordered_json result;
  result["directories"] = expanded.directories;
  result["files"] = expanded.files;
  return result;
}

Answer write_frontend_error_body(App&, const TakenArgs& args) {
  auto written = write_frontend_error_command(args.text("error"));
  if (!written) return std::unexpected(written.error());
  return ordered_json(nullptr);
}

#define GF_MISSING(name, what) &not_built<name, what>

std::vector<CommandEntry> build_table() {
  using enum CommandMode;
  return {
      // Synchronous commands: run on the main loop.
      {"get_os", sync, {}, get_os_body},
      {"get_path_info", sync, {kApp}, get_path_info_body},
      {"get_distribution_info", sync, {}, get_distribution_info_body},
      {"get_default_out_dir", sync, {}, get_default_out_dir_body},
      {"detect_system_language", sync, {}, detect_system_language_body},
      {"normalize_locale", sync, {text_arg("locale")}, normalize_locale_body},
      {"get_stats", sync, {kApp}, GF_MISSING("get_stats", "the statistics store")},
      {"get_settings", sync, {kState}, commands::get_settings_body},
      {"set_settings",
       sync,
       {kApp, kState, {ArgKind::app_config, "config"}},
       commands::set_settings_body},
      {"restore_settings", sync, {kApp, kState}, commands::restore_settings_body},
      {"reset_plan", sync, {kApp, kState, text_arg("id")}, commands::reset_plan_body},
      {"check_vips_version",
       sync,
       {kApp, kState},
       GF_MISSING("check_vips_version", "the vips tool driver")},
      {"check_ghostscript_version",
       sync,
       {kState},
       GF_MISSING("check_ghostscript_version", "the Ghostscript driver")},
      {"watch_status", sync, {kState}, GF_MISSING("watch_status", "the watch-folder service")},
      {"open_path", sync, {kApp, text_arg("path")}, GF_MISSING("open_path", "the opener")},
      {"expand_drop_paths", sync, {{ArgKind::text_list, "paths"}}, expand_drop_paths_body},
      {"enqueue_file",
       sync,
       {kState, {ArgKind::enqueue_file, "file"}},
       GF_MISSING("enqueue_file", "the conversion pipeline")},
      {"remove_file",
       sync,
       {kState, text_arg("id")},
       GF_MISSING("remove_file", "the conversion pipeline")},
      {"cancel_convert", sync, {kState}, GF_MISSING("cancel_convert", "the conversion pipeline")},
      {"mcp_status", sync, {kState}, commands::mcp_status_body},
      {"mcp_rotate_token", sync, {kApp, kState}, commands::mcp_rotate_token_body},
      {"export_logs_command", sync, {kApp}, GF_MISSING("export_logs_command", "log export")},
      {"write_frontend_error_command", sync, {text_arg("error")}, write_frontend_error_body},
      // Asynchronous commands: run on the worker pool.
      {"convert_all",
       async,
       {kApp, kState, {ArgKind::text_list, "baseDirectories"}},
       GF_MISSING("convert_all", "the conversion pipeline")},
      {"import_directory_dialog",
       async,
       {kApp},
       GF_MISSING("import_directory_dialog", "the conversion pipeline")},
      {"import_files_dialog",
       async,
       {kApp},
       GF_MISSING("import_files_dialog", "the conversion pipeline")},
      {"generate_list_thumbnail",
       async,
       {kApp, kState, text_arg("path")},
       GF_MISSING("generate_list_thumbnail", "the list thumbnail maker")},
      {"pick_out_dir_dialog",
       async,
       {kApp},
       GF_MISSING("pick_out_dir_dialog", "the output folder picker")},
      {"pick_vips_path_dialog",
       async,
       {kApp, kState},
       GF_MISSING("pick_vips_path_dialog", "the tool path picker")},
      {"pick_ghostscript_path_dialog",
       async,
       {kApp, kState},
       GF_MISSING("pick_ghostscript_path_dialog", "the tool path picker")},
      {"install_vips_engine",
       async,
       {kApp, kState},
       GF_MISSING("install_vips_engine", "the vips tool installer")},
      {"install_ghostscript_engine",
       async,
       {kApp, kState},
       GF_MISSING("install_ghostscript_engine", "the Ghostscript installer")},
      {"pick_infer_path_dialog",
       async,
       {kApp, kState},
       GF_MISSING("pick_infer_path_dialog", "the vision engines")},
      {"pick_realesrgan_path_dialog",
       async,
       {kApp, kState},
       GF_MISSING("pick_realesrgan_path_dialog", "the vision engines")},
      {"install_vision_engine",
       async,
       {kApp, kState, text_arg("id")},
       GF_MISSING("install_vision_engine", "the vision engines")},
      {"check_vision_engines",
       async,
       {kApp, kState},
       GF_MISSING("check_vision_engines", "the vision engines")},
  };
}

#undef GF_MISSING

// Takes the arguments, runs the body and answers the call, whatever the body does. Runs on the
// main loop for a synchronous command, on a worker for an asynchronous one.
void run_call(App& app, const CommandEntry& entry, platform::CommandCall& call) {
  Answer answer;
  try {
    auto args = take_args(app, entry, call.args);
    answer = args ? entry.body(app, *args) : std::unexpected(args.error());
  } catch (...) {
    auto error = std::current_exception();
    report_escaped_panic(error);
    answer = std::unexpected(
        fmt::format("command `{}` failed inside: {}", entry.name, panic_message(error)));
  }
  if (answer)
    call.reply->resolve(*answer);
  else
    call.reply->reject(std::move(answer.error()));
}

}  // namespace

const std::shared_ptr<AppState>& TakenArgs::state() const {
  return std::get<std::shared_ptr<AppState>>(values_.find("state")->second);
}

const std::string& TakenArgs::text(std::string_view key) const {
  return std::get<std::string>(values_.find(key)->second);
}

const std::vector<std::string>& TakenArgs::texts(std::string_view key) const {
  return std::get<std::vector<std::string>>(values_.find(key)->second);
}

const infra::config::AppConfig& TakenArgs::config(std::string_view key) const {
  return *std::get<std::shared_ptr<infra::config::AppConfig>>(values_.find(key)->second);
}

const nlohmann::json& TakenArgs::raw(std::string_view key) const {
  return std::get<nlohmann::json>(values_.find(key)->second);
}

const std::vector<CommandEntry>& command_table() {
  static const std::vector<CommandEntry> table = build_table();
  return table;
}

const CommandEntry* find_command(std::string_view name) {
  const auto& table = command_table();
  auto it = std::ranges::find(table, name, &CommandEntry::name);
  return it == table.end() ? nullptr : &*it;
}

std::expected<TakenArgs, std::string> take_args(App& app, const CommandEntry& entry,
                                                const platform::CallArgs& args) {
  TakenArgs taken;
  for (const ArgSpec& spec : entry.args) {
    if (spec.kind == ArgKind::app) continue;  // every body receives the handle
    if (spec.kind == ArgKind::state) {
      auto state = app.state();
      if (!state)
        return std::unexpected(fmt::format(
            "state not managed for field `{}` on command `{}`. You must register the state "
            "before commands are served",
            spec.key, entry.name));
      taken.put(spec.key, std::move(state));
      continue;
    }
    const json* object = std::get_if<json>(&args);
    if (!object)
      return std::unexpected(invalid_args(
          spec.key, entry.name,
          fmt::format(
              "command {} expected a value for key {} but the IPC call used a bytes payload",
              entry.name, spec.key)));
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
  if (!entry) return false;
  if (entry->mode == CommandMode::sync) {
    run_call(app, *entry, call);
    return true;
  }
  // Runs on a worker; the call is answered when the body completes.
  auto reply = call.reply;  // kept to answer when the pool refuses the task
  auto task = [&app, entry, call = std::move(call)]() mutable { run_call(app, *entry, call); };
  if (!app.pool().submit(std::move(task))) reply->reject("the application is shutting down");
  return true;
}

}  // namespace glimmerfold
