// Build tool: packs every file of the built interface folder into a C++ source that defines
// the embedded asset table. Each file becomes one Brotli stream; every script also gets its
// SHA-256 source expression. Usage: glimmerfold_asset_pack <dist folder> <output .cpp>
#include <brotli/encode.h>
#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The walk in main makes one File for each regular file, and the list is sorted by key before
// generate turns it into the source text. For every file generate calls compress for the stored
// bytes, and for scripts also script_digest on the plain bytes. A failure in any step is thrown up
// to main, which prints it and exits with 1 before the output is replaced.
struct File {
  std::string key;
  std::vector<std::uint8_t> plain;
};

std::vector<std::uint8_t> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(fmt::format("cannot read {}", path.string()));
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Only picks the Brotli mode, so a text file with another ending still packs correctly, in the
// generic mode. The match is case-sensitive.
bool is_text(const std::string& key) {
  return key.ends_with(".html") || key.ends_with(".js") || key.ends_with(".css") ||
         key.ends_with(".svg") || key.ends_with(".json");
}

std::vector<std::uint8_t> compress(const File& file) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(file.plain.size()) + 16);
  // Goes into the encoder as the room in `out` and comes back as the length of the stream, to
  // which `out` is then cut.
  std::size_t size = out.size();
  const auto mode = is_text(file.key) ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC;
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, mode, file.plain.size(),
                             file.plain.data(), &size, out.data()))
    throw std::runtime_error(fmt::format("cannot compress {}", file.key));
  out.resize(size);
  return out;
}

// "'sha256-<base64>'", the form a content-security policy takes.
std::string script_digest(const std::vector<std::uint8_t>& plain) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(plain.data(), plain.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 failed");
  // A 32-byte digest gives 4 * (34 / 3) + 1 = 45: 44 characters of base64 and the NUL that
  // EVP_EncodeBlock writes after them.
  std::string base64(4 * ((length + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest,
                                      static_cast<int>(length));
  // The returned count leaves out the NUL, so this drops it from the string.
  base64.resize(static_cast<std::size_t>(written));
  return "'sha256-" + base64 + "'";
}

// A C++ string literal; octal escapes keep every byte unambiguous.
std::string literal(const std::string& text) {
  std::string out = "\"";
  // Unsigned, so that UTF-8 bytes compare as 0x80 and above: 0xC3 becomes \303.
  for (const unsigned char c : text) {
    // An octal escape ends after three digits, so a digit that follows stays its own character: a
    // newline and "1" give \0121. The question mark is escaped so that no trigraph can form.
    if (c == '"' || c == '\\' || c == '?' || c < 0x20 || c >= 0x7f)
      out += fmt::format("\\{:03o}", c);
    else
      out += static_cast<char>(c);
  }
  return out + "\"";
}

// The index `i` ties each kStored array to its entry, so both loops must walk `files` in the same
// order, which is also the order of the table.
std::string generate(const std::vector<File>& files) {
  std::string out =
      "// Generated at build time from the built interface; not to be edited or committed.\n"
      "#include <array>\n#include <cstdint>\n#include <string_view>\n\n"
      "#include \"assets/asset_table.hpp\"\n\n"
      "namespace glimmerfold::assets {\nnamespace {\n\n";
  std::vector<std::string> digests;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto stored = compress(files[i]);
    out += fmt::format("// {} ({} bytes, {} stored)\nconstexpr std::uint8_t kStored{}[] = {{",
                       files[i].key, files[i].plain.size(), stored.size(), i);
    // Even an empty file compresses to a stream of at least one byte, so no array is left without
    // elements.
    for (std::size_t b = 0; b < stored.size(); ++b)
      out += fmt::format("{}{}", b % 24 == 0 ? "\n" : "", static_cast<unsigned>(stored[b])) + ",";
    out += "\n};\n\n";
    // Hashed before compression, because a browser compares the digest with the decoded script.
    if (files[i].key.ends_with(".js")) digests.push_back(script_digest(files[i].plain));
  }
  // fmt halves the braces, so the output opens with two: one for std::array and one for the array
  // inside it. The closing pair below is appended without fmt and stands as written.
  out += fmt::format("constexpr std::array<AssetEntry, {}> kEntries{{{{\n", files.size());
  for (std::size_t i = 0; i < files.size(); ++i)
    out += fmt::format("    AssetEntry{{{}, kStored{}}},\n", literal(files[i].key), i);
  out += "}};\n\n";
  out += fmt::format("constexpr std::array<std::string_view, {}> kScriptDigests{{{{\n",
                     digests.size());
  for (const auto& d : digests) out += fmt::format("    {},\n", literal(d));
  out +=
      "}};\n\n}  // namespace\n\n"
      "const AssetTable& embedded_assets() {\n"
      "  static constexpr AssetTable table(kEntries, kScriptDigests);\n"
      "  return table;\n}\n\n"
      "}  // namespace glimmerfold::assets\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: glimmerfold_asset_pack <dist folder> <output .cpp>\n", stderr);
    return 2;
  }
  try {
    const fs::path dist = argv[1];
    std::vector<File> files;
    for (const auto& item : fs::recursive_directory_iterator(dist)) {
      // Folders are passed over here, but the iterator still goes down into them.
      if (!item.is_regular_file()) continue;
      // Appended: `"/" + <temporary string>` inserts at its front, which GCC 12 at -O2
      // misreports as an overlapping copy (-Wrestrict).
      std::string key = "/";
      key += item.path().lexically_relative(dist).generic_string();
      files.push_back({std::move(key), read_all(item.path())});
    }
    // The table looks keys up by binary search.
    std::ranges::sort(files, {}, &File::key);
    if (std::ranges::find(files, std::string("/index.html"), &File::key) == files.end())
      throw std::runtime_error(fmt::format("{} has no index.html", dist.string()));

    const fs::path output = argv[2];
    // Beside the output, so that the rename stays within one folder and a failed run leaves the
    // earlier output as it was.
    const fs::path temporary = output.string() + ".tmp";
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out << generate(files);
      // Flushing brings out errors still held in the buffer; a failed open or write also shows
      // here, as the stream keeps its failed state. The block then closes the file before the
      // rename.
      if (!out.flush())
        throw std::runtime_error(fmt::format("cannot write {}", temporary.string()));
    }
    fs::rename(temporary, output);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "glimmerfold_asset_pack: %s\n", e.what());
    return 1;
  }
  return 0;
}
