#pragma once
// What the writers of the interface's generated modules share: their string literals, and their
// command line, which writes the module or checks that the committed copy is what the tables give.
// Usage: <tool> <output .ts> | --check <committed .ts>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace glimmerfold::tools {

// A text as a TypeScript string literal.
inline std::string ts_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump();
}

// `remake` is the make target that writes the module again, named when the copy is stale.
inline int write_or_check_module(int argc, char** argv, const std::string& text,
                                 std::string_view remake) {
  if (argc == 3 && std::string_view(argv[1]) == "--check") {
    std::ifstream file(argv[2], std::ios::binary);
    const std::string committed{std::istreambuf_iterator<char>(file),
                                std::istreambuf_iterator<char>()};
    if (file.bad() || committed != text) {
      std::fprintf(stderr,
                   "%s is not what the back end's tables give: run `make %s` and commit it\n",
                   argv[2], std::string(remake).c_str());
      return 1;
    }
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output .ts> | --check <committed .ts>\n", argv[0]);
    return 2;
  }
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << text;
  if (!file.flush()) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}

}  // namespace glimmerfold::tools
