// Build tool: writes the interface's copy of the format table (the extensions taken in with
// their MIME types, and each output format's plan prefix, settings key, saver and record
// defaults) as a TypeScript module. The module is committed, so that the interface type-checks
// and tests without a C++ build; `--check` fails when the committed copy is not what the table
// gives. Usage: glimmerfold_format_table <output .ts> | --check <committed .ts>
#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "infra/config/builtin_plans.hpp"
#include "infra/config/format_table.hpp"

namespace {

namespace config = glimmerfold::infra::config;

std::string ts_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump();
}

std::string module_text() {
  std::string out =
      "// Generated from the back end's format table (src/infra/config/format_table.hpp) by\n"
      "// tools/format_table: run `make format-table` after changing the table. Do not edit.\n"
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
      " * settings key of the record, the vips saver, and each record field's default as the text\n"
      " * of a plan filter.\n"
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
    out += "    },\n  },\n";
  });
  out += "} as const;\n";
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
  if (argc == 3 && std::string_view(argv[1]) == "--check") {
    std::ifstream file(argv[2], std::ios::binary);
    const std::string committed{std::istreambuf_iterator<char>(file),
                                std::istreambuf_iterator<char>()};
    if (file.bad() || committed != text) {
      std::fprintf(stderr,
                   "%s is not what the format table gives: run `make format-table` and commit "
                   "it\n",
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
