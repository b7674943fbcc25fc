// Build tool: writes the contract that the interface shares with the back end as a TypeScript
// module, from the back end's own tables: the format table (the extensions taken in with their
// MIME types, and each output format's plan prefix, settings key, saver and record defaults),
// the plan groups' filters with their defaults, and the settings records' constant defaults. The
// module is committed, so that the interface type-checks and tests without a C++ build; `--check`
// fails when the committed copy is not what the tables give. Usage: glimmerfold_format_table
// <output .ts> | --check <committed .ts>
#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>

#include "../generated_module.hpp"
#include "infra/config/builtin_plans.hpp"
#include "infra/config/fields.hpp"
#include "infra/config/format_table.hpp"
#include "infra/config/plan_filters.hpp"

namespace {

namespace config = glimmerfold::infra::config;

using glimmerfold::tools::ts_string;

std::string_view control_name(config::Control control) {
  switch (control) {
    case config::Control::slider:
      return "slider";
    case config::Control::number:
      return "number";
    case config::Control::select:
      return "select";
    case config::Control::metadata:
      return "select-multiple";
    case config::Control::checkbox:
      return "checkbox";
    case config::Control::none:
      break;
  }
  return "";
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
      "// the plan filters, src/infra/config/plan_filters.cpp; the settings records,\n"
      "// src/infra/config/fields.hpp) by tools/format_table: run `make format-table` after "
      "changing one. Do not edit.\n"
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
      " * settings key of the record, the vips saver, and each parameter in the record's order "
      "with\n"
      " * its argsType, its default as the text of a plan filter, and how the format tab offers "
      "it:\n"
      " * its control with the range or choices it offers, or `hidden` (never drawn, but a new "
      "plan\n"
      " * carries its default); one without either is not offered.\n"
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
    out += "    params: {\n";
    const auto entries = config::default_option_entries(row.name);
    std::size_t i = 0;
    for (const auto& p : row.params) {
      const auto& entry = entries[i++];
      out += fmt::format("      {}: {{ argsType: {}, default: {}", p.key,
                         ts_string(entry.args_type), ts_string(entry.value));
      if (p.control != config::Control::none)
        out += fmt::format(", control: {}", ts_string(control_name(p.control)));
      if (p.ranged()) out += fmt::format(", min: {}, max: {}", p.min, p.max);
      if (p.choices.size() > 0) {
        std::string choices;
        for (auto choice : p.choices) choices += (choices.empty() ? "" : ", ") + ts_string(choice);
        out += fmt::format(", choices: [{}]", choices);
      }
      if (p.hidden) out += ", hidden: true";
      out += " },\n";
    }
    out += "    },\n  },\n";
  });
  out += "} as const;\n";
  out += plan_groups_text();
  out += record_defaults_text();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string text = module_text();
  return glimmerfold::tools::write_or_check_module(argc, argv, text, "format-table");
}
