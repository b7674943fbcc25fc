#pragma once
// What the writers of the interface's generated modules share: their string literals, and their
// command line, which writes the module or checks that the committed copy is what the tables give.
// Usage: <tool> <output .ts> | --check <committed .ts>

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace glimmerfold::tools {

// A text as a TypeScript string literal.
inline std::string ts_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump();
}

// Writes each module to its path, or with `--check` before the paths compares each committed
// copy with its text. `remake` is the make target that writes the modules again, named when a
// copy is stale.
inline int write_or_check_modules(int argc, char** argv, std::initializer_list<std::string> texts,
                                  std::string_view remake) {
  const auto count = static_cast<int>(texts.size());
  const bool check = argc == count + 2 && std::string_view(argv[1]) == "--check";
  if (!check && argc != count + 1) {
    std::fprintf(stderr, "usage: %s <output .ts>... | --check <committed .ts>...\n", argv[0]);
    return 2;
  }
  int path = check ? 2 : 1;
  for (const std::string& text : texts) {
    const char* name = argv[path++];
    if (check) {
      std::ifstream file(name, std::ios::binary);
      const std::string committed{std::istreambuf_iterator<char>(file),
                                  std::istreambuf_iterator<char>()};
      if (file.bad() || committed != text) {
        std::fprintf(stderr,
                     "%s is not what the back end's tables give: run `make %s` and commit it\n",
                     name, std::string(remake).c_str());
        return 1;
      }
      continue;
    }
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file.flush()) {
      std::fprintf(stderr, "cannot write %s\n", name);
      return 1;
    }
  }
  return 0;
}

// One module: <tool> <output .ts> | --check <committed .ts>.
inline int write_or_check_module(int argc, char** argv, const std::string& text,
                                 std::string_view remake) {
  return write_or_check_modules(argc, argv, {text}, remake);
}

}  // namespace glimmerfold::tools
