/*
 * Checks lookup in a table of brotli-compressed files, the path rules for serving them, percent
 * decoding and content types, and then compares the compiled-in table with the interface build's
 * output. AssetTable::get takes an exact key and gives decoded bytes or an error; serve adds the
 * path rules and the fallback page on top. The fixture compresses its own small files, while the
 * EmbeddedAssets tests need the ui-dist folder in the build directory.
 */
#include "assets/asset_table.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace glimmerfold::assets {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> compress(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  // Goes in as the buffer's capacity and comes back as the length written, which the resize below
  // then trims to.
  std::size_t size = out.size();
  // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
  // value.
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

// The failure's text, or "served" when there was none.
std::string failure_of(const std::expected<AssetResponse, std::string>& response) {
  return response ? "served" : response.error();
}

std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// A small table of our own, sorted by key as the build tool writes it.
class FixtureTable : public ::testing::Test {
 protected:
  // Both loops walk the map in key order, so stored_[i] belongs to the i-th key and entries_ comes
  // out sorted. The space in "/a b.css" sorts before the b of "/about.html".
  FixtureTable() {
    for (const auto& [key, text] : kFiles) stored_.push_back(compress(text));
    std::size_t i = 0;
    for (const auto& [key, text] : kFiles) entries_.push_back({key, stored_[i++]});
  }
  AssetTable table() const { return AssetTable(entries_, {}); }

  const std::map<std::string_view, std::string_view> kFiles{
      {"/a b.css", "spaced"},       {"/about.html", "about"}, {"/app.js", "script"},
      {"/docs/index.html", "docs"}, {"/icon.png", "png"},     {"/index.html", "page"}};
  std::vector<std::vector<std::uint8_t>> stored_;
  std::vector<AssetEntry> entries_;
};

TEST_F(FixtureTable, ServesByTheLookupAndFallbackRules) {
  struct Case {
    std::string_view request;
    std::string_view key;
    std::string_view content_type;
  };
  // For example, "/docs/" loses its slash, matches no key as "/docs" and is answered by
  // "/docs/index.html". %61 is the letter a, so "/%61pp.js" finds "/app.js", while the lone % in
  // "/app.js%" stays and leads to the page.
  const Case cases[] = {
      {"", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/index.html/", "/index.html", "text/html"},  // one trailing slash is dropped
      {"/app.js", "/app.js", "text/javascript"},
      {"/about", "/about.html", "text/html"},
      {"/docs", "/docs/index.html", "text/html"},
      {"/docs/", "/docs/index.html", "text/html"},
      {"/a%20b.css", "/a b.css", "text/css"},
      {"/%61pp.js", "/app.js", "text/javascript"},
      {"/icon.png", "/icon.png", "image/png"},
      {"/missing.js", "/index.html", "text/html"},  // unknown paths give the page
      {"/APP.JS", "/index.html", "text/html"},      // keys are compared exactly
      {"/app.js%", "/index.html", "text/html"},
      {"//", "/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const auto response = serve(table(), c.request);
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->key, c.key);
    EXPECT_EQ(response->content_type, c.content_type);
    // Compared with the uncompressed text, so serve has to return decoded bytes, and a fallback
    // has to carry the page's own.
    EXPECT_EQ(text_of(response->body), kFiles.at(c.key));
  }
}

TEST_F(FixtureTable, DamagedEntriesAreErrorsNotThePage) {
  const auto good = compress("page");
  struct Case {
    std::string_view name;
    std::vector<std::uint8_t> stored;
  };
  // The stored bytes must be exactly one whole stream: two bytes short or one byte over is already
  // damage. Empty storage is damage too, since even an empty file compresses to at least one byte.
  const Case cases[] = {
      {"truncated", {good.begin(), good.end() - 2}},
      {"trailing bytes",
       [&] {
         auto v = good;
         v.push_back(0);
         return v;
       }()},
      {"not brotli", {0xff, 0xff, 0xff, 0xff}},
      {"empty", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AssetEntry entries[] = {{"/index.html", c.stored}};
    const AssetTable damaged(entries, {});
    EXPECT_EQ(damaged.get("/index.html"), std::unexpected(AssetError::corrupt));
    EXPECT_EQ(failure_of(serve(damaged, "/")), "embedded file /index.html is damaged");
  }
  EXPECT_EQ(table().get("/nope"), std::unexpected(AssetError::not_found));
  // Falling back needs the page itself. With an empty table there is none, and the error names the
  // page's key.
  EXPECT_EQ(failure_of(serve(AssetTable({}, {}), "/")), "embedded file /index.html is missing");
}

TEST(PercentDecode, UndoesValidEscapesOnly) {
  // In "%%41" the first % is not followed by two hex digits and stays as it is; decoding goes on
  // at the next character, where %41 gives A.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a%20b", "a b"}, {"%2F%2f", "//"}, {"%41%42", "AB"}, {"%", "%"},
      {"%4", "%4"},     {"%zz", "%zz"},   {"50%", "50%"},   {"%%41", "%A"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode(in), out) << in;
}

TEST(ContentType, FollowsTheExtension) {
  // In "/a.b/noext" the dot belongs to the folder, so it does not count as an extension.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/x.js", "text/javascript"},
      {"/assets/x.css", "text/css"},
      {"/favicon-16x16.png", "image/png"},
      {"/a.b/noext", "application/octet-stream"},
      {"/x.bin", "application/octet-stream"},
  };
  for (const auto& [key, type] : cases) EXPECT_EQ(content_type_for(key), type) << key;
}

// The table compiled into the program against the files the interface build wrote.
TEST(EmbeddedAssets, HoldsEveryBuiltFileAndDecodesToItsBytes) {
  const fs::path dist = fs::path(GLIMMERFOLD_BINARY_DIR) / "ui-dist";
  const auto& table = embedded_assets();
  std::size_t files = 0, scripts = 0;
  for (const auto& item : fs::recursive_directory_iterator(dist)) {
    if (!item.is_regular_file()) continue;
    ++files;
    const auto key = "/" + item.path().lexically_relative(dist).generic_string();
    SCOPED_TRACE(key);
    std::ifstream in(item.path(), std::ios::binary);
    const std::vector<std::uint8_t> plain{std::istreambuf_iterator<char>(in), {}};
    const auto first = table.get(key);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, plain);
    const auto second = table.get(key);
    EXPECT_EQ(*second, *first);
    // Two lookups must give equal bytes in separate buffers. Both results are still alive here, so
    // different addresses prove it; empty vectors are skipped because their data pointers may both
    // be null.
    if (!plain.empty()) {
      EXPECT_NE(second->data(), first->data());
    }
    if (key.ends_with(".js")) ++scripts;
  }
  // The loop showed that the built files are all in the table; equal counts then rule out extra
  // entries.
  EXPECT_EQ(table.entries().size(), files);
  ASSERT_EQ(table.script_digests().size(), scripts);
  // A SHA-256 digest is 32 bytes, which base64 writes as 43 characters and one =. The single
  // quotes are part of the stored text, as a content security policy expects.
  const std::regex digest("'sha256-[A-Za-z0-9+/]{43}='");
  for (const auto d : table.script_digests())
    EXPECT_TRUE(std::regex_match(std::string(d), digest)) << d;
}

TEST(EmbeddedAssets, ThePageNamesItsBundleAndStylesheet) {
  const auto page = serve(embedded_assets(), "/");
  ASSERT_TRUE(page);
  const auto html = text_of(page->body);
  EXPECT_NE(html.find("<div id=\"root\"></div>"), std::string::npos);
  // Group 1 is the path and group 2 its extension. The raw string needs the re delimiter because
  // the pattern itself contains a parenthesis followed by a quote.
  const std::regex reference(R"re((?:src|href)="(/assets/[^"]+\.(js|css))")re");
  std::map<std::string, int> kinds;
  for (std::sregex_iterator it(html.begin(), html.end(), reference), end; it != end; ++it) {
    const auto key = (*it)[1].str();
    const auto served = serve(embedded_assets(), key);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->key, key);  // the file itself, not the page
    EXPECT_EQ(served->content_type, (*it)[2] == "js" ? "text/javascript" : "text/css");
    ++kinds[(*it)[2]];
  }
  // The page must refer to exactly one script and one stylesheet under /assets/.
  EXPECT_EQ(kinds["js"], 1);
  EXPECT_EQ(kinds["css"], 1);
  const auto icon = serve(embedded_assets(), "/favicon-16x16.png");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->content_type, "image/png");
  EXPECT_EQ(icon->body.size(),
            fs::file_size(fs::path(GLIMMERFOLD_BINARY_DIR) / "ui-dist" / "favicon-16x16.png"));
}

}  // namespace
}  // namespace glimmerfold::assets
