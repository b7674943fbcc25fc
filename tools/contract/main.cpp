// Build tool: writes the contract that the interface shares with the back end, apart from the
// formats (tools/format_table), as a TypeScript module, from the back end's own tables: the
// command table with each command's mode and the type of its argument record, the failure,
// notice and state codes of every module, each with the message key of its text, the interface
// languages with their aliases, the events with their payloads' types (the lists of declared
// events of each module's header), the shell's operations that each window is granted, and of
// those the ones the back end answers with their arguments' and answers' types
// (app/shell_answers.hpp). The types come from the records' field tables (ts_shapes.hpp).
// The module is committed, so that the interface type-checks and tests without a C++ build;
// `--check` fails when the committed copy is not what the tables give.
// A second module holds the answers' checks (answer_checks.hpp), which need the schema library.
// Usage: glimmerfold_contract <contract .ts> <checks .ts> | --check <contract .ts> <checks .ts>
#include <fmt/format.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <ranges>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "../generated_module.hpp"
#include "./answer_checks.hpp"
#include "./ts_shapes.hpp"
#include "app/dispatch.hpp"
#include "app/page_start.hpp"
#include "app/shell_answers.hpp"
#include "app/shell_event_fields.hpp"
#include "app/tray.hpp"
#include "context/shell_operations.hpp"
#include "infra/config/languages.hpp"
#include "infra/mcp/codes.hpp"
#include "infra/processor/codes.hpp"
#include "infra/processor/events.hpp"
#include "infra/updater/updater.hpp"
#include "infra/vision/codes.hpp"
#include "infra/vision/engine_download.hpp"
#include "infra/watcher/codes.hpp"
#include "infra/watcher/service.hpp"
#include "infra/watcher/watched_job.hpp"
#include "infra/work/notify.hpp"
#include "platform/error_codes.hpp"

namespace {

namespace work = glimmerfold::infra::work;

using glimmerfold::tools::ts_string;

// A code that two modules both claim would be translated by whichever the interface saw first;
// two records of one name would have one type.
std::set<std::string_view> g_codes_seen;
bool g_tables_consistent = true;

void see_code(std::string_view code) {
  if (!g_codes_seen.insert(code).second) {
    std::fprintf(stderr, "the code %s is listed twice\n", std::string(code).c_str());
    g_tables_consistent = false;
  }
}

std::string commands_text(glimmerfold::tools::TsTypes& types,
                          glimmerfold::tools::AnswerChecks& checks, std::string& answer_checks) {
  std::string out =
      "\n"
      "/**\n"
      " * Every command the back end serves, by its name, with how it runs: \"sync\" on the main\n"
      " * loop, \"async\" on a worker (a dialog command's dialog is shown first).\n"
      " */\n"
      "export const BACKEND_COMMANDS = {\n";
  std::string args;
  std::string answers;
  for (const auto& entry : glimmerfold::command_table()) {
    out += fmt::format("  {}: {},\n", entry.name,
                       ts_string(entry.mode == glimmerfold::CommandMode::sync ? "sync" : "async"));
    args += fmt::format("  {}: {};\n", entry.name, types.type_of(entry.arg_shape()));
    const auto answer = entry.answer_shape();
    // A command that answers nothing is answered null, which its check takes and drops.
    answers += fmt::format("  {}: {};\n", entry.name, answer ? types.type_of(*answer) : "void");
    answer_checks +=
        fmt::format("  {}: {},\n", entry.name,
                    answer ? checks.check_of(*answer) : "z.null().transform(() => undefined)");
  }
  out += fmt::format(
      "}} as const;\n"
      "export type BackendCommand = keyof typeof BACKEND_COMMANDS;\n"
      "\n"
      "/** The argument record of each command, with the keys and kinds the back end reads. */\n"
      "export type CommandArgRecords = {{\n"
      "{}"
      "}};\n"
      "\n"
      "/**\n"
      " * The answer of each command as its check (answerChecks.generated.ts) gives it, with its\n"
      " * defaults filled in; void where the command answers nothing.\n"
      " */\n"
      "export type CommandAnswers = {{\n"
      "{}"
      "}};\n",
      args, answers);
  return out;
}

// `NAME`, the codes of the tables in their order, each with the message key of its text, as
// `type`: a key that no catalogue holds, or an empty one, fails the interface's type check.
template <class... Tables>
std::string worded_codes_text(std::string_view name, std::string_view type,
                              const Tables&... tables) {
  std::string out = fmt::format("export const {} = {{\n", name);
  const auto add = [&](const auto& table) {
    for (const work::WordedCode& entry : table) {
      see_code(entry.code);
      out += fmt::format("  {}: {},\n", entry.code, ts_string(entry.message_key));
    }
  };
  (add(tables), ...);
  out += fmt::format(
      "}} as const satisfies Record<string, MessageKey>;\n"
      "export type {} = keyof typeof {};\n",
      type, name);
  return out;
}

std::string codes_text() {
  std::string out =
      "\n"
      "/**\n"
      " * The failure codes, each with the message key of its text: a failure carries its code as\n"
      " * a field of its own.\n"
      " */\n";
  out += std::apply(
      [](const auto*... tables) {
        return worded_codes_text("FAILURE_MESSAGE_KEYS", "FailureCode", *tables...);
      },
      glimmerfold::infra::processor::kFailureTables);
  out +=
      "\n"
      "/** The failures of an engine's installation, which the settings screen words for each "
      "engine. */\n"
      "export const INSTALL_CODES = [\n";
  for (auto code : glimmerfold::infra::vision::kInstallCodes) {
    see_code(code);
    out += fmt::format("  {},\n", ts_string(code));
  }
  out +=
      "] as const;\n"
      "export type InstallCode = (typeof INSTALL_CODES)[number];\n"
      "\n"
      "/**\n"
      " * The codes that travel beside a \"notify\" notice's text, each with what the notice is\n"
      " * about: one file (its text starts with the file's name) or the whole run.\n"
      " */\n"
      "export const NOTICE_CODES = {\n";
  std::string keys;
  std::string worded_by_failure;
  const auto notices = [&](const auto& codes) {
    for (const work::NoticeCode& notice : codes) {
      see_code(notice.code);
      out += fmt::format("  {}: {},\n", notice.code,
                         ts_string(notice.concern == work::Concern::file ? "file" : "run"));
      if (notice.message_key.empty())
        worded_by_failure += (worded_by_failure.empty() ? "" : " | ") + ts_string(notice.code);
      else
        keys += fmt::format("  {}: {},\n", notice.code, ts_string(notice.message_key));
    }
  };
  notices(glimmerfold::infra::processor::kNoticeCodes);
  notices(glimmerfold::infra::vision::kNoticeCodes);
  out += fmt::format(
      "}} as const;\n"
      "export type NoticeCode = keyof typeof NOTICE_CODES;\n"
      "/** The notice codes worded by the failure code they carry as a field of their own. */\n"
      "export type FailureNoticeCode = {};\n"
      "\n"
      "/** Every other notice code with the message key of its text. */\n"
      "export const NOTICE_MESSAGE_KEYS = {{\n"
      "{}"
      "}} as const satisfies Record<Exclude<NoticeCode, FailureNoticeCode>, MessageKey>;\n",
      worded_by_failure.empty() ? "never" : worded_by_failure, keys);
  const auto watching = glimmerfold::infra::watcher::kWatchWatching;
  see_code(watching);
  out += fmt::format(
      "\n"
      "/** A watch folder's state when it is watched. */\n"
      "export const WATCHING = {};\n"
      "\n"
      "/** Every other state of a watch folder, which says why it is not, with its row's text. "
      "*/\n",
      ts_string(watching));
  out += worded_codes_text("UNWATCHED_MESSAGE_KEYS", "UnwatchedState",
                           glimmerfold::infra::watcher::kUnwatchedStates);
  out +=
      "export type WatchState = typeof WATCHING | UnwatchedState;\n"
      "\n"
      "/**\n"
      " * Why the agent tool server that the settings enable does not run (mcp_status's "
      "\"error\"),\n"
      " * with the message key of its text.\n"
      " */\n";
  out += worded_codes_text("MCP_FAILURE_MESSAGE_KEYS", "McpFailure",
                           glimmerfold::infra::mcp::kMcpFailures);
  out +=
      "\n"
      "/** What the running agent tool server cannot do (mcp_status's \"warning\"), with the "
      "message key\n"
      " * of its text. */\n";
  out += worded_codes_text("MCP_WARNING_MESSAGE_KEYS", "McpWarning",
                           glimmerfold::infra::mcp::kMcpWarnings);
  return out;
}

std::string languages_text() {
  namespace config = glimmerfold::infra::config;
  std::string out =
      "\n"
      "/** The interface languages, in the order the language select lists them. */\n"
      "export const LANGUAGE_TAGS = [\n";
  for (auto tag : config::kLanguageTags) out += fmt::format("  {},\n", ts_string(tag));
  out +=
      "] as const;\n"
      "export type LanguageTag = (typeof LANGUAGE_TAGS)[number];\n"
      "\n"
      "/** Spellings that systems and older settings use for the languages. Matched exactly. */\n"
      "export const LANGUAGE_ALIASES = {\n";
  for (const auto& alias : config::kLanguageAliases)
    out += fmt::format("  {}: {},\n", ts_string(alias.alias), ts_string(alias.tag));
  out +=
      "} as const satisfies Record<string, LanguageTag>;\n"
      "\n"
      "/** The languages that also take every other tag beginning with them (\"fr-CA\" is "
      "\"fr\").\n"
      " * A tag is its alias's language, else itself when it is one of the languages, else the "
      "first\n"
      " * of these it begins with, else \"en\". */\n"
      "export const LANGUAGE_PREFIXES = [\n";
  for (auto tag : config::kLanguageTags)
    if (config::takes_its_regions(tag)) out += fmt::format("  {},\n", ts_string(tag));
  out += "] as const satisfies readonly LanguageTag[];\n";
  return out;
}

// What the main window's page finds before its scripts run, and under which name.
std::string page_start_text(glimmerfold::tools::TsTypes& types) {
  return fmt::format(
      "\n"
      "/** What the back end tells the main window's page before its first script runs, a `{}`,\n"
      " * found as the page's global of this name (absent outside the program's window). */\n"
      "export const PAGE_START_GLOBAL = {};\n",
      types.type_of(glimmerfold::infra::json::shape_of<glimmerfold::app::PageStart>()),
      ts_string(glimmerfold::platform::kPageStartGlobal));
}

// An event and its payload's shape; none: the payload is null.
struct EventEntry {
  std::string_view name;
  std::optional<glimmerfold::infra::json::Shape> payload;
};

template <class Payload>
EventEntry entry_of(const glimmerfold::platform::Event<Payload>& event) {
  if constexpr (std::is_same_v<Payload, glimmerfold::platform::Nothing>)
    return {event.name(), std::nullopt};
  else
    return {event.name(), glimmerfold::infra::json::shape_of<Payload>()};
}

// The events of every module's list, in the order of the lists.
template <class... Lists>
std::vector<EventEntry> entries_of(const Lists&... lists) {
  std::vector<EventEntry> entries;
  const auto add = [&](const auto& list) {
    std::apply([&](const auto*... events) { (entries.push_back(entry_of(*events)), ...); }, list);
  };
  (add(lists), ...);
  return entries;
}

std::string events_text(glimmerfold::tools::TsTypes& types) {
  namespace processor = glimmerfold::infra::processor;
  namespace watcher = glimmerfold::infra::watcher;
  const auto events =
      entries_of(processor::kBatchEvents, work::kNoticeEvents, watcher::kWatchedJobEvents,
                 watcher::kWatchServiceEvents, glimmerfold::infra::vision::kEngineDownloadEvents,
                 glimmerfold::tray::kTrayEvents, glimmerfold::platform::kShellEvents);
  std::set<std::string_view> names;
  for (const auto& entry : events) {
    if (names.insert(entry.name).second) continue;
    std::fprintf(stderr, "the event %s is declared twice\n", std::string(entry.name).c_str());
    g_tables_consistent = false;
  }
  std::string out =
      "\n"
      "/** Every event the back end sends the interface, with its payload. */\n"
      "export type EventPayloads = {\n";
  for (const auto& entry : events)
    out += fmt::format("  {}: {};\n", glimmerfold::tools::ts_key(entry.name),
                       entry.payload ? types.type_of(*entry.payload) : "null");
  out +=
      "};\n"
      "export type EventName = keyof EventPayloads;\n"
      "\n"
      "/** Where the updater's download_and_install tells its progress: this and the channel's "
      "number. */\n"
      "export const UPDATER_DOWNLOAD_CHANNEL = " +
      ts_string(glimmerfold::infra::updater::kDownloadChannel.prefix()) +
      ";\n"
      "\n"
      "/** The events' names, in the order above. */\n"
      "export const EVENT_NAMES = [\n";
  for (const auto& entry : events) out += fmt::format("  {},\n", ts_string(entry.name));
  out += "] as const satisfies readonly EventName[];\n";
  return out;
}

// The shell's operations granted to the pages of `window`, one string literal a line.
std::string granted_operations(std::string_view window) {
  std::string out;
  for (const auto& grant : glimmerfold::context::kShellGrants) {
    if (grant.window != window) continue;
    for (const auto op : std::views::split(grant.commands, ' '))
      out += fmt::format("  {},\n",
                         ts_string(fmt::format("plugin:{}|{}", grant.name, std::string_view(op))));
  }
  return out;
}

// The interface's type of a shell operation's arguments or answer.
template <class T>
std::string shell_type(glimmerfold::tools::TsTypes& types, bool args) {
  if constexpr (std::is_same_v<T, glimmerfold::shell_ops::Opaque>)
    return args ? "Record<string, unknown>" : "unknown";
  else if constexpr (std::is_same_v<T, glimmerfold::platform::Nothing>)
    return "null";
  else
    return types.type_of(glimmerfold::infra::json::shape_of<T>());
}

struct ShellTypes {
  std::string args;
  std::string answer;
};

// The row of `op`; none for an operation that is not answered.
std::optional<ShellTypes> shell_row(glimmerfold::tools::TsTypes& types,
                                    glimmerfold::context::ShellOp op) {
  std::optional<ShellTypes> found;
  std::apply(
      [&](auto... rows) {
        const auto match = [&](auto row) {
          using Row = decltype(row);
          if (Row::op == op)
            found = ShellTypes{shell_type<typename Row::ArgsType>(types, true),
                               shell_type<typename Row::AnswerType>(types, false)};
        };
        (match(rows), ...);
      },
      glimmerfold::shell_ops::Rows{});
  return found;
}

// The answered operations of `window`'s grants as two object types, `Prefix`OperationArgs and
// `Prefix`OperationAnswers, and `Prefix`Operation, their names.
std::string answered_operations(glimmerfold::tools::TsTypes& types, std::string_view window,
                                std::string_view prefix) {
  std::string args;
  std::string answers;
  for (const auto& grant : glimmerfold::context::kShellGrants) {
    if (grant.window != window) continue;
    const auto row = shell_row(types, grant.op);
    if (!row) continue;
    const std::string name = ts_string(fmt::format("plugin:{}|{}", grant.name, grant.commands));
    args += fmt::format("  {}: {};\n", name, row->args);
    answers += fmt::format("  {}: {};\n", name, row->answer);
  }
  return fmt::format(
      "export type {0}OperationArgs = {{\n{1}}};\n"
      "export type {0}OperationAnswers = {{\n{2}}};\n"
      "export type {0}Operation = keyof {0}OperationArgs;\n",
      prefix, args, answers);
}

std::string shell_operations_text(glimmerfold::tools::TsTypes& types) {
  return "\n"
         "/** The shell's operations that the main window's pages are granted. */\n"
         "export const SHELL_GRANTS = [\n" +
         granted_operations(glimmerfold::platform::kMainWindowLabel) +
         "] as const;\n"
         "export type GrantedShellOperation = (typeof SHELL_GRANTS)[number];\n"
         "\n"
         "/** Those that the feedback window's page is granted. */\n"
         "export const FEEDBACK_SHELL_GRANTS = [\n" +
         granted_operations(glimmerfold::context::kFeedbackWindow) +
         "] as const;\n"
         "export type FeedbackGrantedShellOperation = (typeof FEEDBACK_SHELL_GRANTS)[number];\n"
         "\n"
         "/**\n"
         " * The granted operations that the back end answers, each with its arguments and its "
         "answer\n"
         " * (src/app/shell_answers.hpp): the only ones the pages call.\n"
         " */\n" +
         answered_operations(types, glimmerfold::platform::kMainWindowLabel, "Shell") +
         "\n"
         "/** Those of the feedback window's page. */\n" +
         answered_operations(types, glimmerfold::context::kFeedbackWindow, "FeedbackShell");
}

struct Modules {
  std::string contract;
  std::string answer_checks;
};

Modules module_texts() {
  std::string out =
      "// Generated from the back end's tables (the commands and their answers, "
      "src/app/dispatch.cpp;\n"
      "// the codes of each module's codes.hpp; the languages, src/infra/config/languages.hpp; "
      "the\n"
      "// events of each module's headers; the shell's operations, "
      "src/context/shell_operations.hpp)\n"
      "// by tools/contract: run `make contract` after changing one. Do not edit.\n"
      "import type { MessageKey } from \"../i18n/keys\";\n";
  glimmerfold::tools::TsTypes types;
  // A notice's code is one of the notice codes below, which the interface decides by.
  types.text_of_type(glimmerfold::infra::json::RecordInfo<work::NotifyPayload>::kName, "code",
                     "NoticeCode");
  // A failure's code is one of the failure codes, which the interface words it by.
  types.text_of_type(glimmerfold::infra::json::RecordInfo<work::NotifyPayload>::kName, "failure",
                     "FailureCode");
  types.text_of_type(glimmerfold::infra::json::RecordInfo<
                         glimmerfold::infra::processor::ConversionCompletePayload>::kName,
                     "failure", "FailureCode");
  types.text_of_type(
      glimmerfold::infra::json::RecordInfo<glimmerfold::infra::watcher::WatchErrorPayload>::kName,
      "failure", "FailureCode");
  glimmerfold::tools::AnswerChecks checks("C");
  std::string answer_checks;
  out += commands_text(types, checks, answer_checks);
  out += codes_text();
  out += languages_text();
  out += page_start_text(types);
  out += events_text(types);
  out += shell_operations_text(types);
  out +=
      "\n"
      "// The records above, as the back end's field tables declare them.\n";
  out += types.declarations();
  if (!types.consistent()) g_tables_consistent = false;
  std::string checks_out =
      "// Generated from the back end's command table and its answers' records "
      "(src/app/dispatch.cpp)\n"
      "// by tools/contract, with the contract module: run `make contract` after changing one. Do\n"
      "// not edit. Fetched with the first command (lib/commandChecks.ts), so that the first "
      "screen\n"
      "// is drawn without the schema library.\n"
      "import { z } from \"zod\";\n"
      "\n"
      "import type * as C from \"./contract.generated\";\n"
      "\n"
      "// The answers' records.\n";
  checks_out += checks.declarations();
  checks_out += fmt::format(
      "\n"
      "/** The check of each command's answer. */\n"
      "export const ANSWER_CHECKS = {{\n"
      "{}"
      "}} as const satisfies {{\n"
      "  [K in C.BackendCommand]: z.ZodType<C.CommandAnswers[K]>;\n"
      "}};\n",
      answer_checks);
  return {std::move(out), std::move(checks_out)};
}

}  // namespace

int main(int argc, char** argv) {
  const Modules modules = module_texts();
  if (!g_tables_consistent) return 1;
  return glimmerfold::tools::write_or_check_modules(
      argc, argv, {modules.contract, modules.answer_checks}, "contract");
}
