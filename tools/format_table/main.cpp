// Build tool: writes the contract that the interface shares with the back end as a TypeScript
// module, from the back end's own tables: the format table (the extensions taken in with their
// MIME types, and each output format's plan prefix, settings key, saver and record defaults),
// the command table with each command's mode, the failure and notice codes of every module with
// what each notice is about, the plan groups' filters with their defaults, and the settings
// records' constant defaults. The module is committed, so that the interface type-checks and
// tests without a C++ build; `--check` fails when the committed copy is not what the tables give.
// Usage: glimmerfold_format_table <output .ts> | --check <committed .ts>
#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>

#include "app/dispatch.hpp"
#include "infra/config/builtin_plans.hpp"
#include "infra/config/fields.hpp"
#include "infra/config/format_table.hpp"
#include "infra/config/plan_filters.hpp"
#include "infra/mcp/codes.hpp"
#include "infra/pdf/codes.hpp"
#include "infra/processor/codes.hpp"
#include "infra/vision/codes.hpp"
#include "infra/watcher/codes.hpp"
#include "platform/error_codes.hpp"

namespace {

namespace config = glimmerfold::infra::config;

std::string ts_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump();
}

namespace work = glimmerfold::infra::work;

// A code that two modules both claim would be translated by whichever the interface saw first.
std::set<std::string_view> g_codes_seen;
bool g_codes_unique = true;

void see_code(std::string_view code) {
  if (!g_codes_seen.insert(code).second) {
    std::fprintf(stderr, "the code %s is listed twice\n", std::string(code).c_str());
    g_codes_unique = false;
  }
}

std::string commands_text() {
  std::string out =
      "\n"
      "/**\n"
      " * Every command the back end serves, by its name, with how it runs: \"sync\" on the main\n"
      " * loop, \"async\" on a worker (a dialog command's dialog is shown first).\n"
      " */\n"
      "export const BACKEND_COMMANDS = {\n";
  for (const auto& entry : glimmerfold::command_table())
    out += fmt::format("  {}: {},\n", entry.name,
                       ts_string(entry.mode == glimmerfold::CommandMode::sync ? "sync" : "async"));
  out +=
      "} as const;\n"
      "export type BackendCommand = keyof typeof BACKEND_COMMANDS;\n";
  return out;
}

std::string codes_text() {
  std::string out =
      "\n"
      "/** The failure codes: a failure's text is one of them, or ends with \": \" and one. */\n"
      "export const FAILURE_CODES = [\n";
  const auto failures = [&](const auto& codes) {
    for (auto code : codes) {
      see_code(code);
      out += fmt::format("  {},\n", ts_string(code));
    }
  };
  failures(glimmerfold::platform::kFailureCodes);
  failures(glimmerfold::infra::pdf::kFailureCodes);
  failures(glimmerfold::infra::vision::kFailureCodes);
  out +=
      "] as const;\n"
      "export type FailureCode = (typeof FAILURE_CODES)[number];\n"
      "\n"
      "/**\n"
      " * The codes that travel beside a \"notify\" notice's text, each with what the notice is\n"
      " * about: one file (its text starts with the file's name) or the whole run.\n"
      " */\n"
      "export const NOTICE_CODES = {\n";
  const auto notices = [&](const auto& codes) {
    for (const work::NoticeCode& notice : codes) {
      see_code(notice.code);
      out += fmt::format("  {}: {},\n", notice.code,
                         ts_string(notice.concern == work::Concern::file ? "file" : "run"));
    }
  };
  notices(glimmerfold::infra::processor::kNoticeCodes);
  notices(glimmerfold::infra::vision::kNoticeCodes);
  out +=
      "} as const;\n"
      "export type NoticeCode = keyof typeof NOTICE_CODES;\n"
      "\n"
      "/** A watch folder's state: the first is watched, every other says why it is not. */\n"
      "export const WATCH_STATES = [\n";
  for (auto state : glimmerfold::infra::watcher::kWatchStates) {
    see_code(state);
    out += fmt::format("  {},\n", ts_string(state));
  }
  out +=
      "] as const;\n"
      "export type WatchState = (typeof WATCH_STATES)[number];\n"
      "\n"
      "/** Why the agent tool server that the settings enable does not run (mcp_status's "
      "\"error\"). */\n"
      "export const MCP_FAILURES = [\n";
  for (auto code : glimmerfold::infra::mcp::kMcpFailures) {
    see_code(code);
    out += fmt::format("  {},\n", ts_string(code));
  }
  out +=
      "] as const;\n"
      "export type McpFailure = (typeof MCP_FAILURES)[number];\n";
  return out;
}

std::string plan_groups_text() {
  std::string out =
      "\n"
      "/**\n"
      " * The plan groups in their order, each filter with its argsType and default text; the\n"
      " * formats' encoder filters (OUTPUT_FORMATS) follow the filters of \"convert-format\".\n"
      " */\n"
      "export const PLAN_GROUPS = [\n";
  std::string_view group;
  for (const auto& spec : config::plan_filter_table()) {
    if (spec.group != group) {
      if (!group.empty()) out += "    ],\n  },\n";
      group = spec.group;
      out += fmt::format("  {{\n    name: {},\n    filters: [\n", ts_string(group));
    }
    out += fmt::format("      {{ name: {}, argsType: {}, args: {} }},\n", ts_string(spec.name),
                       ts_string(spec.args_type), ts_string(spec.default_text()));
  }
  if (!group.empty()) out += "    ],\n  },\n";
  out += "] as const;\n";
  return out;
}

// The fields of a record whose default is a constant flag, number or text, with that default.
template <class R>
std::string record_defaults_text() {
  std::string out = fmt::format("  {}: {{\n", glimmerfold::infra::json::RecordInfo<R>::kName);
  glimmerfold::infra::json::for_each_field<R>([&](const auto& f) {
    using M = typename std::remove_cvref_t<decltype(f)>::Member;
    if constexpr (std::is_arithmetic_v<M>) {
      out += fmt::format("    {}: {},\n", f.key, nlohmann::json(f.missing_value()).dump());
    } else if constexpr (std::is_same_v<M, std::string>) {
      // A computed default (the detected language) is no constant.
      if (!f.missing.make) out += fmt::format("    {}: {},\n", f.key, ts_string(f.missing.text));
    }
  });
  out += "  },\n";
  return out;
}

std::string record_defaults_text() {
  std::string out =
      "\n"
      "/** The constant defaults of the settings records' flags, numbers and texts, by record. */\n"
      "export const RECORD_DEFAULTS = {\n";
  out += record_defaults_text<config::AppConfig>();
  out += record_defaults_text<config::UiThemeConfig>();
  out += record_defaults_text<config::McpConfig>();
  out += record_defaults_text<config::WatermarkConfig>();
  out += record_defaults_text<config::TargetSizeConfig>();
  out += record_defaults_text<config::SizeSpec>();
  out += record_defaults_text<config::WatchFolder>();
  out += "} as const;\n";
  return out;
}

std::string module_text() {
  std::string out =
      "// Generated from the back end's tables (the format table, "
      "src/infra/config/format_table.hpp;\n"
      "// the commands, src/app/dispatch.cpp; the codes of each module's codes.hpp; the plan "
      "filters,\n"
      "// src/infra/config/plan_filters.cpp; the settings records, src/infra/config/fields.hpp) "
      "by\n"
      "// tools/format_table: run `make format-table` after changing one. Do not edit.\n"
      "\n"
      "/** Every extension taken in (lower case), with the MIME type sent with it. */\n"
      "export const INPUT_TYPES = [\n";
  config::for_each_format([&](const auto& row) {
    for (const auto& input : row.inputs)
      out += fmt::format("  {{ extension: {}, mime: {} }},\n", ts_string(input.extension),
                         ts_string(input.mime));
  });
  out +=
      "] as const;\n"
      "\n"
      "/**\n"
      " * The output formats by their `target` name: further names, the plan filters' prefix, the\n"
      " * settings key of the record, the vips saver, each record field's default as the text of "
      "a\n"
      " * plan filter, and the range of each number field that the interface offers a control "
      "for.\n"
      " */\n"
      "export const OUTPUT_FORMATS = {\n";
  config::for_each_output_format([&](const auto& row) {
    out += fmt::format("  {}: {{\n", row.name);
    std::string aliases;
    for (auto alias : row.aliases) aliases += (aliases.empty() ? "" : ", ") + ts_string(alias);
    out += fmt::format("    aliases: [{}],\n", aliases);
    out += fmt::format("    optionPrefix: {},\n", ts_string(row.plan_prefix));
    out += fmt::format("    settingsKey: {},\n", ts_string(config::settings_key_of(row.name)));
    out += fmt::format("    saver: {},\n", ts_string(row.saver));
    out += "    defaults: {\n";
    for (const auto& entry : config::default_option_entries(row.name))
      out += fmt::format("      {}: {},\n", entry.key, ts_string(entry.value));
    out += "    },\n    ranges: {\n";
    for (const auto& range : row.ranges)
      out += fmt::format("      {}: {{ min: {}, max: {} }},\n", range.key, range.min, range.max);
    out += "    },\n  },\n";
  });
  out += "} as const;\n";
  out += commands_text();
  out += codes_text();
  out += plan_groups_text();
  out += record_defaults_text();
  return out;
}

bool write_file(const char* path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  return static_cast<bool>(file.flush());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string text = module_text();
  if (!g_codes_unique) return 1;
  if (argc == 3 && std::string_view(argv[1]) == "--check") {
    std::ifstream file(argv[2], std::ios::binary);
    const std::string committed{std::istreambuf_iterator<char>(file),
                                std::istreambuf_iterator<char>()};
    if (file.bad() || committed != text) {
      std::fprintf(stderr,
                   "%s is not what the back end's tables give: run `make format-table` and "
                   "commit it\n",
                   argv[2]);
      return 1;
    }
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output .ts> | --check <committed .ts>\n", argv[0]);
    return 2;
  }
  if (!write_file(argv[1], text)) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
