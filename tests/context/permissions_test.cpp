/*
 * Checks which calls a page may make and which paths and addresses they may name. authorize()
 * takes the window, its page, the command, the arguments and the home folder, and gives either a
 * permit with the resolved path and the operation or the text of the refusal; the asset requests
 * and the compare view are held to related path rules. The tests run on real folders with links
 * and siblings, since the decisions depend on where a path really leads. The last tests pass the
 * same scope to the platform's file opening and check the status that comes out.
 */
#include "context/permissions.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "context/shell_operations.hpp"
#include "infra/config/format_table.hpp"
#include "platform/local_files.hpp"
#include "support/asset_home.hpp"

namespace glimmerfold::context {
namespace {

namespace fs = std::filesystem;

// A home folder with a file, a sub-folder, a link that leads out of it, and a sibling whose
// name starts with the home folder's name.
class Permissions : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time apart; what an earlier process
    // with the same id may have left is removed first.
    root_ = fs::temp_directory_path() / ("glimmerfold-acl-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "home" / "sub");
    // "home2" begins with the text "home", so a scope that compared plain prefixes instead of
    // whole folder names would let it in.
    fs::create_directories(root_ / "home2");
    fs::create_directories(root_ / "outside");
    std::ofstream(root_ / "home" / "file.txt") << "x";
    std::ofstream(root_ / "outside" / "secret.txt") << "x";
    std::ofstream(root_ / "home2" / "file.txt") << "x";
    // Two links in opposite directions: one inside the home folder that leads out of it, and one
    // outside that leads to it.
    fs::create_directory_symlink(root_ / "outside", root_ / "home" / "link-out");
    fs::create_directory_symlink(root_ / "home", root_ / "home-link");
  }
  void TearDown() override { fs::remove_all(root_); }

  // "{home}", "{root}" in a text stand for the fixture's folders.
  std::string expand(std::string text) const {
    // Each mark is searched again from the start until none is left, which ends because the
    // inserted path contains no mark. In "{root}/home2/file.txt" only the root is replaced, so the
    // sibling keeps its own name.
    for (const auto& [mark, path] : {std::pair{"{home}", root_ / "home"}, {"{root}", root_}})
      for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
        text.replace(at, std::string_view(mark).size(), path.string());
    return text;
  }
  fs::path root_;
};

constexpr std::string_view kPage = "glimmerfold://localhost/index.html";
constexpr std::string_view kFeedbackPage = "veskanalytics-feedback://localhost/index.html";
constexpr std::string_view kAllowed = "";

// kAllowed for a granted call, else the refusal's text.
template <typename T>
std::string outcome(const std::expected<T, std::string>& result) {
  // Turns both results into one text, so a table can hold the grant and the exact wording of a
  // refusal in the same column.
  return result ? std::string(kAllowed) : result.error();
}

TEST_F(Permissions, GrantsAndRefusesByWindowOriginCommandAndScope) {
  // The refusal's text is part of what is checked: a command that is not granted, a path outside
  // the scope, an address outside the scope and a missing argument each have wording of their own.
  struct Case {
    std::string_view window;
    std::string_view page;
    std::string_view command;
    std::string args;          // JSON, with {home} and {root}
    std::string_view outcome;  // kAllowed or the refusal, with {home} and {root}
  };
  // A call needs the right window and that window's own page together; either one alone is
  // refused. Path refusals repeat the path as the caller wrote it, with its "..", not the resolved
  // one. A folder still to be made, such as {home}/new/deeper, is judged by where it would lie.
  // The javascript row uses the delimiter j because its text contains a parenthesis followed by a
  // quote, which would end a plain raw string.
  const Case cases[] = {
      // Application commands: only the app's page in the main window.
      {"main", kPage, "get_settings", "{}", kAllowed},
      {"feedback-window", kFeedbackPage, "get_settings", "{}",
       "Command get_settings not allowed by ACL"},
      {"main", "https://example.com/", "set_settings", "{}",
       "Command set_settings not allowed by ACL"},
      {"main", kFeedbackPage, "get_settings", "{}", "Command get_settings not allowed by ACL"},
      {"other", kPage, "get_settings", "{}", "Command get_settings not allowed by ACL"},
      // Plug-in commands by window.
      {"main", kPage, "plugin:window|close", "{}", kAllowed},
      {"main", kPage, "plugin:event|listen", R"({"event":"notify"})", kAllowed},
      {"main", kPage, "plugin:veskanalytics|track_event", "{}", kAllowed},
      {"main", kPage, "plugin:fs|write_file", R"({"path":"{home}/file.txt"})",
       "Command plugin:fs|write_file not allowed by ACL"},
      {"main", kPage, "plugin:veskanalytics|submit_feedback", "{}",
       "Command plugin:veskanalytics|submit_feedback not allowed by ACL"},
      {"main", kPage, "plugin:veskanalytics|open_feedback_window", "{}",
       "Command plugin:veskanalytics|open_feedback_window not allowed by ACL"},
      {"main", kPage, "plugin:window|no_such_command", "{}",
       "Command plugin:window|no_such_command not allowed by ACL"},
      {"feedback-window", kFeedbackPage, "plugin:window|close", "{}", kAllowed},
      {"feedback-window", kFeedbackPage, "plugin:veskanalytics|submit_feedback", "{}", kAllowed},
      {"feedback-window", kFeedbackPage, "plugin:veskanalytics|track_event", "{}",
       "Command plugin:veskanalytics|track_event not allowed by ACL"},
      {"feedback-window", kFeedbackPage, "plugin:window|minimize", "{}",
       "Command plugin:window|minimize not allowed by ACL"},
      {"other", kPage, "plugin:window|close", "{}",
       "Command plugin:window|close not allowed by ACL"},
      // Plug-in commands from a page that is not the window's own.
      {"main", "https://example.com/", "plugin:window|close", "{}",
       "Command plugin:window|close not allowed by ACL"},
      {"main", "glimmerfold:index.html", "plugin:window|close", "{}",
       "Command plugin:window|close not allowed by ACL"},
      {"feedback-window", kPage, "plugin:window|close", "{}",
       "Command plugin:window|close not allowed by ACL"},
      // The file-system scope, on canonical paths.
      {"main", kPage, "plugin:fs|read_file", R"({"path":"{home}/file.txt"})", kAllowed},
      {"main", kPage, "plugin:fs|read_dir", R"({"path":"{home}"})", kAllowed},
      {"main", kPage, "plugin:fs|mkdir", R"({"path":"{home}/new/deeper"})", kAllowed},
      {"main", kPage, "plugin:fs|read_file", R"({"path":"/etc/passwd"})",
       "forbidden path: /etc/passwd"},
      {"main", kPage, "plugin:fs|read_file", R"({"path":"{home}/../outside/secret.txt"})",
       "forbidden path: {home}/../outside/secret.txt"},
      {"main", kPage, "plugin:fs|read_file", R"({"path":"{home}/sub/../../home2/file.txt"})",
       "forbidden path: {home}/sub/../../home2/file.txt"},
      {"main", kPage, "plugin:fs|read_file", R"({"path":"{home}/link-out/secret.txt"})",
       "forbidden path: {home}/link-out/secret.txt"},
      {"main", kPage, "plugin:fs|read_file", R"({"path":"{root}/home2/file.txt"})",
       "forbidden path: {root}/home2/file.txt"},
      {"main", kPage, "plugin:fs|exists", R"({"path":"file.txt"})", "forbidden path: file.txt"},
      {"main", kPage, "plugin:fs|read_file", R"({"path":""})", "forbidden path: "},
      {"main", kPage, "plugin:fs|read_file", "{}",
       "invalid args for command plugin:fs|read_file: missing text `path`"},
      {"main", kPage, "plugin:fs|read_file", R"({"path":7})",
       "invalid args for command plugin:fs|read_file: missing text `path`"},
      {"main", kPage, "plugin:opener|open_path", R"({"path":"{home}/sub"})", kAllowed},
      {"main", kPage, "plugin:opener|open_path", R"({"path":"{root}/outside/secret.txt"})",
       "forbidden path: {root}/outside/secret.txt"},
      // The opener's address scope.
      {"main", kPage, "plugin:opener|open_url", R"({"url":"https://example.com/a?b=c"})", kAllowed},
      {"main", kPage, "plugin:opener|open_url", R"({"url":"http://localhost:8080/"})", kAllowed},
      {"main", kPage, "plugin:opener|open_url", R"({"url":"mailto:someone@example.com"})",
       kAllowed},
      {"main", kPage, "plugin:opener|open_url", R"({"url":"tel:+123"})", kAllowed},
      {"main", kPage, "plugin:opener|open_url", R"({"url":"file:///etc/passwd"})",
       "Not allowed to open url file:///etc/passwd"},
      {"main", kPage, "plugin:opener|open_url", R"j({"url":"javascript:alert(1)"})j",
       "Not allowed to open url javascript:alert(1)"},
      {"main", kPage, "plugin:opener|open_url", R"({"url":" https://example.com"})",
       "Not allowed to open url  https://example.com"},
  };
  const auto home = root_ / "home";
  for (const auto& c : cases) {
    // The folders are put into the JSON text before it is parsed, so the temporary path must not
    // contain quotes or backslashes.
    const auto args = expand(c.args);
    SCOPED_TRACE(::testing::Message()
                 << c.window << " " << c.page << " " << c.command << " " << args);
    const auto result = authorize({c.window, c.page}, c.command, nlohmann::json::parse(args), home);
    // The expected text is expanded as well, because it names the same folders as the arguments.
    EXPECT_EQ(outcome(result), expand(std::string(c.outcome)));
  }
}

TEST_F(Permissions, PermitsCarryTheCanonicalPath) {
  // The home folder reached through a link, and a path with "." and ".." inside it.
  const auto result =
      authorize({"main", kPage}, "plugin:fs|read_file",
                {{"path", expand("{home}/sub/./../file.txt")}}, root_ / "home-link");
  ASSERT_TRUE(result) << result.error();
  // The permit holds the path with links and dots resolved, so the file that is opened is the one
  // that was judged. The home folder is resolved too; otherwise a home reached through a link
  // would not match its own files.
  EXPECT_EQ(result->path, fs::canonical(root_ / "home" / "file.txt"));

  // A home folder that does not exist grants nothing, even for a file that does exist.
  EXPECT_FALSE(authorize({"main", kPage}, "plugin:fs|read_file",
                         {{"path", expand("{home}/file.txt")}}, root_ / "missing-home"));
}

TEST_F(Permissions, PermitsCarryTheOperationTheGrantAnswersWith) {
  // The permit also says which shell operation carries the command out. ShellOp::none does not
  // mean refused: the call is granted, but no shell operation belongs to it.
  struct Case {
    std::string_view window, page, command;
    const char* args;
    ShellOp op;
  };
  // Two names can lead to one operation: `emit_to` is answered with event_emit. Closing a window
  // gives the same operation for both windows, though each has a grant of its own.
  const Case cases[] = {
      {"main", kPage, "plugin:window|close", "{}", ShellOp::window_close},
      {kFeedbackWindow, kFeedbackPage, "plugin:window|close", "{}", ShellOp::window_close},
      {"main", kPage, "plugin:fs|read_file", R"({"path":"{home}/file.txt"})",
       ShellOp::fs_read_file},
      {"main", kPage, "plugin:opener|open_path", R"({"path":"{root}/outside"})",
       ShellOp::opener_open_path},
      {"main", kPage, "plugin:opener|open_url", R"({"url":"https://a.test/"})",
       ShellOp::opener_open_url},
      {"main", kPage, "plugin:event|emit_to", "{}", ShellOp::event_emit},
      // Granted, and answered as not found.
      {"main", kPage, "plugin:menu|append", "{}", ShellOp::none},
      {"main", kPage, "plugin:updater|install", "{}", ShellOp::none},
      // An application command.
      {"main", kPage, "get_settings", "{}", ShellOp::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto result = authorize({c.window, c.page}, c.command,
                                  nlohmann::json::parse(expand(c.args)), root_ / "home");
    // Stops the test before the permit is read, since a refusal holds none.
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->op, c.op);
  }
}

TEST_F(Permissions, TheAssetProtocolKeepsToTheHomeFolder) {
  const auto home = root_ / "home";
  // The page sends the whole local path percent-encoded, "/" included.
  const auto encoded = [](std::string path) {
    // The first "/" belongs to the address, not to the path: "/etc/passwd" becomes
    // "/%2Fetc%2Fpasswd".
    std::string out = "/";
    for (const char c : path) out += c == '/' ? "%2F" : c == ' ' ? "%20" : std::string(1, c);
    return out;
  };
  std::ofstream(home / "a b.png") << "x";
  // On a refusal value_or gives an empty path, which makes the comparison fail instead of reading
  // a result that is not there.
  EXPECT_EQ(asset_request_path(encoded(expand("{home}/a b.png")), home).value_or(""),
            fs::canonical(home / "a b.png"));
  EXPECT_EQ(outcome(asset_request_path(encoded(expand("{home}/link-out/secret.txt")), home)),
            expand("forbidden path: {home}/link-out/secret.txt"));
  EXPECT_EQ(outcome(asset_request_path(encoded("/etc/passwd"), home)),
            "forbidden path: /etc/passwd");
  // `encoded` leaves the percent sign as it is, so the %00 arrives as an encoded zero byte in the
  // middle of the path, and such a path is refused.
  EXPECT_FALSE(asset_request_path(encoded(expand("{home}/file.txt%00/../../../outside")), home));

  // The program's own previews load wherever the data folder lies; nothing else beside them.
  const auto previews = root_ / "data" / "tmp";
  fs::create_directories(previews / "inner");
  for (const auto* name : {"listthumb_0a.jpg", "export_1.png", "inner/listthumb_0b.jpg"})
    std::ofstream(previews / name) << "x";
  // The name fits the previews' prefix but the link leads to another folder; the name alone must
  // not be enough.
  fs::create_symlink(root_ / "outside" / "secret.txt", previews / "listthumb_link.jpg");
  // The folder and the prefix a file's name must have; a file has to meet both and lie directly in
  // the folder.
  const OwnAssets own{previews, "listthumb_"};
  EXPECT_EQ(
      asset_request_path(encoded((previews / "listthumb_0a.jpg").string()), home, own).value_or(""),
      fs::canonical(previews / "listthumb_0a.jpg"));
  // One miss each: a wrong prefix, a sub-folder, a link that leads away, and a path that ends in
  // the parent folder once its dots are resolved.
  for (const auto* name : {"export_1.png", "inner/listthumb_0b.jpg", "listthumb_link.jpg",
                           "../tmp/../listthumb_0a.jpg"})
    EXPECT_FALSE(asset_request_path(encoded((previews / name).string()), home, own)) << name;
  // The file served above is refused when no own folder is given, so that argument alone opened
  // it.
  EXPECT_FALSE(asset_request_path(encoded((previews / "listthumb_0a.jpg").string()), home));
}

// The list keeps only files of a format the program reads (here: what begins like a JPEG), each
// as the very file it was when listed.
TEST_F(Permissions, TheListedFilesAreServedOutsideTheHomeFolderAndNothingElse) {
  const auto home = root_ / "home";
  const auto disk = root_ / "outside";
  // The space after \xE0 is needed: a hexadecimal escape takes in every hexadecimal digit that
  // follows, so an "a" right behind it would become part of the number.
  const std::string jpeg = "\xFF\xD8\xFF\xE0 a picture";
  // All three have the same readable content, but other.jpg is never listed, so its refusal cannot
  // come from its format.
  for (const auto* name : {"photo.jpg", "photo.webp", "other.jpg"})
    std::ofstream(disk / name) << jpeg;
  std::ofstream(disk / "notes.jpg") << "root:x:0:0:root:/root:/bin/bash\n";
  // Three links, each for another question: to a listed picture, to a text under a picture's name,
  // and to a picture that is not listed itself.
  fs::create_symlink(disk / "photo.jpg", disk / "alias.jpg");
  fs::create_symlink(disk / "secret.txt", disk / "holiday.jpg");
  fs::create_symlink(disk / "other.jpg", disk / "swapped.webp");
  // Gets the beginning of the file's content, so a text named .jpg fails the check whatever its
  // extension says.
  const ListedFiles::FormatCheck readable = [](std::string_view head) {
    return head.starts_with("\xFF\xD8\xFF");
  };
  using platform::LastLink;
  ListedFiles listed;
  // Row-1 holds two files, the source and its output, and both go when the row is forgotten.
  // `follow` accepts a link as the last part of the path, while `refuse` does not, which keeps a
  // link in an output's place from naming some other file.
  listed.admit("row-1", disk / "photo.jpg", LastLink::follow, readable);
  listed.admit("row-1", disk / "photo.webp", LastLink::refuse, readable);  // its output
  listed.admit("row-2", disk / "missing.jpg", LastLink::follow, readable);
  listed.admit("row-3", disk / "notes.jpg", LastLink::follow, readable);    // text
  listed.admit("row-4", disk / "holiday.jpg", LastLink::follow, readable);  // leads to text
  // An output whose place a link took before it was listed: the link is not followed.
  listed.admit("row-5", disk / "swapped.webp", LastLink::refuse, readable);
  // A folder is offered for listing too; it must not open what lies in it.
  listed.admit("row-6", disk, LastLink::follow, readable);

  // The path is put behind the "/" without percent-encoding here. The empty braces stand for no
  // own preview folder, so outside the home folder only the list can grant.
  const auto asset = [&](const fs::path& path) {
    return outcome(asset_request_path("/" + path.string(), home, {}, &listed));
  };
  const auto read = [&](const fs::path& path) {
    return outcome(authorize({"main", kPage}, "plugin:fs|read_file", {{"path", path.string()}},
                             home, &listed));
  };
  const auto refused = [](const fs::path& path) { return "forbidden path: " + path.string(); };
  // What the compare view may have rendered for it: the same files.
  const auto compare = [&](const fs::path& path) {
    return outcome(compare_view_path(path.string(), home, &listed));
  };
  // The list knows the file, not the spelling: the link alias.jpg and the path through "sub/.."
  // both end at photo.jpg, although there is no folder "sub" beside it.
  for (const auto* name : {"photo.jpg", "photo.webp", "alias.jpg", "sub/../photo.jpg"}) {
    EXPECT_EQ(asset(disk / name), kAllowed) << name;
    EXPECT_EQ(read(disk / name), kAllowed) << name;
    EXPECT_EQ(compare(disk / name), kAllowed) << name;
  }
  // The empty name stands for the folder itself, which stays refused after row-6. other.jpg stays
  // refused as well, so listing the link swapped.webp did not let its target in.
  for (const auto* name :
       {"other.jpg", "secret.txt", "missing.jpg", "notes.jpg", "holiday.jpg", "swapped.webp", ""}) {
    EXPECT_EQ(asset(disk / name), refused(disk / name)) << name;
    EXPECT_EQ(read(disk / name), refused(disk / name)) << name;
    EXPECT_EQ(compare(disk / name), refused(disk / name)) << name;
  }
  // The compare view takes files of the home folder without a listing, but not through a link that
  // leads out.
  EXPECT_EQ(compare(home / "file.txt"), kAllowed);
  EXPECT_EQ(compare(home / "link-out" / "secret.txt"), refused(home / "link-out" / "secret.txt"));
  // Only read_file reads them: the other path-scoped commands keep to the home folder.
  EXPECT_EQ(outcome(authorize({"main", kPage}, "plugin:fs|read_dir", {{"path", disk.string()}},
                              home, &listed)),
            refused(disk));

  // A file put in a listed file's place afterwards is another file; listed anew, it is served.
  std::ofstream(disk / "next.webp") << jpeg;
  // The new file has the same name and the same bytes as the listed one, so the refusal shows that
  // the file's identity is compared and not its path or content.
  fs::rename(disk / "next.webp", disk / "photo.webp");
  EXPECT_EQ(read(disk / "photo.webp"), refused(disk / "photo.webp"));
  listed.admit("row-1", disk / "photo.webp", LastLink::refuse, readable);
  EXPECT_EQ(read(disk / "photo.webp"), kAllowed);

  // Forgetting goes by row and takes back all that was admitted under it, the file listed anew
  // included.
  listed.forget("row-1");
  EXPECT_EQ(asset(disk / "photo.jpg"), refused(disk / "photo.jpg"));
  EXPECT_EQ(read(disk / "photo.webp"), refused(disk / "photo.webp"));
}

TEST_F(Permissions, TheOpenerOpensFoldersAnywhereButFilesOnlyAtHome) {
  const auto home = root_ / "home";
  // No list is passed, so what is granted outside the home folder comes from the opener's own rule
  // for folders.
  const auto open = [&](const std::string& path) {
    return outcome(authorize({"main", kPage}, "plugin:opener|open_path", {{"path", path}}, home));
  };
  // The same folder whose file is refused below: showing a folder is allowed anywhere, opening a
  // file is not.
  EXPECT_EQ(open(expand("{root}/outside")), kAllowed);
  EXPECT_EQ(open(expand("{home}/file.txt")), kAllowed);
  EXPECT_EQ(open(expand("{root}/outside/secret.txt")),
            expand("forbidden path: {root}/outside/secret.txt"));
  // A missing folder reaches the opener, which then says that it is missing.
  EXPECT_EQ(open(expand("{root}/gone")), kAllowed);
  // A link inside the home folder that leads to a file outside it is that file.
  EXPECT_EQ(open(expand("{home}/link-out/secret.txt")),
            expand("forbidden path: {home}/link-out/secret.txt"));
}

TEST(Navigation, TheMainWindowStaysOnTheAppScheme) {
  // Each window is held to its own scheme. The scheme must match as a whole: "glimmerfoldx" begins
  // with the right letters and is still refused.
  struct Case {
    std::string_view window, url;
    bool allowed;
  };
  const Case cases[] = {
      {"main", "glimmerfold://localhost/index.html", true},
      {"main", "glimmerfold://localhost/assets/x.js", true},
      {"main", "https://example.com/", false},
      {"main", "glimmerfoldx://localhost/", false},
      {"main", "about:blank", false},
      {"main", "file:///etc/passwd", false},
      {"feedback-window", "veskanalytics-feedback://localhost/", true},
  };
  for (const auto& c : cases) EXPECT_EQ(navigation_allowed(c.window, c.url), c.allowed) << c.url;
}

TEST(GlobMatch, StarsAndDoubleStars) {
  // `star_matches_slash` says whether a single star may run across "/". The file patterns here use
  // false, the address patterns true.
  struct Case {
    std::string_view pattern, text;
    bool star_matches_slash, matches;
  };
  const Case cases[] = {
      {"/h/**", "/h", false, true},
      {"/h/**", "/h/a/b", false, true},
      {"/h/**", "/hx", false, false},
      {"/h/*", "/h/a", false, true},
      {"/h/*", "/h/a/b", false, false},
      {"/h/**/c", "/h/a/b/c", false, true},
      {"https://*", "https://a/b", true, true},
      {"https://*", "http://a", true, false},
      {"tel:*", "tel:", true, true},
      {"a*c", "abbc", false, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(glob_match(c.pattern, c.text, c.star_matches_slash), c.matches)
        << c.pattern << " " << c.text;
}

// The whole local path percent-encoded, as the page's asset address carries it.
std::string asset_path(const fs::path& path) {
  std::string out = "/";
  // The character must be unsigned: std::isalnum is not defined for negative values, which the
  // bytes of non-ASCII names can be, and the format needs the byte's value from 0 to 255.
  for (const unsigned char c : path.string()) {
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_')
      out += static_cast<char>(c);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

// The asset scheme as the program serves it: this scope, then the platform's opening of what
// it let through.
using AssetScheme = testing::AssetHome;
// The one pairing of window and page that may read local files.
constexpr platform::AssetPage kMainPage{"main", kPage};

TEST_F(AssetScheme, ServesFilesInTheScopeAndRefusesTheRest) {
  // `body_or_type` holds the expected content type for a served file and stays empty for a
  // refusal.
  struct Case {
    fs::path path;
    int status;  // 200, or the refusal's status
    std::string body_or_type;
  };
  // The type comes from the extension in either case, so .PNG is image/png, and a name without one
  // is application/octet-stream. A path outside the scope gives 403; a path inside it that is
  // missing or is no regular file gives 404.
  const Case cases[] = {
      {home() / "a b.PNG", 200, "image/png"},
      {home() / "doc.pdf", 200, "application/pdf"},
      {home() / "notes", 200, "application/octet-stream"},
      // Every format of the table is served as itself, and its other spellings too.
      {home() / "photo.jp2", 200, "image/jp2"},
      {home() / "scan.TIF", 200, "image/tiff"},
      {home() / "doc-link.pdf", 200, "application/pdf"},  // a link that stays inside
      {home() / "secret-link.txt", 403, ""},
      {home() / ".." / "outside" / "secret.txt", 403, ""},
      {scratch / "outside" / "secret.txt", 403, ""},
      {"relative.png", 403, ""},
      {home() / "missing.png", 404, ""},
      {home() / "folder", 404, ""},
      {home() / "pipe", 404, ""},  // refused without waiting for a writer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto asset =
        platform::open_local_asset(kMainPage, asset_path(c.path), home(), shell_asset_scope,
                                   infra::config::content_type_of_extension);
    if (c.status == 200) {
      // Ends the test on a refusal, because the lines below read the opened file.
      ASSERT_TRUE(asset) << asset.error().message;
      EXPECT_EQ(asset->content_type, c.body_or_type);
      const auto bytes = testing::read_all(asset->file.handle.get());
      // The size reported with the open file must equal both the bytes actually read from it and
      // the size on the disk.
      EXPECT_EQ(bytes.size(), asset->file.size);
      EXPECT_EQ(bytes.size(), fs::file_size(c.path));
    } else {
      ASSERT_FALSE(asset);
      EXPECT_EQ(asset.error().status, c.status) << asset.error().message;
    }
  }
  // The scope's own text reaches the caller unchanged and names the decoded path, not the
  // percent-encoded one.
  EXPECT_EQ(
      platform::open_local_asset(kMainPage, asset_path(scratch / "outside/secret.txt"), home(),
                                 shell_asset_scope, infra::config::content_type_of_extension)
          .error()
          .message,
      "forbidden path: " + (scratch / "outside/secret.txt").string());
}

// Local files are the main window's own page's alone: the feedback form, a page that left the
// app's scheme and a request of no window read none.
TEST_F(AssetScheme, OnlyTheMainWindowsOwnPageReadsLocalFiles) {
  // The file asked for is the same in each case and lies in the home folder, so the status depends
  // on the window and page alone.
  struct Case {
    platform::AssetPage page;
    int status;
  };
  // The feedback form is refused even with its own page, and swapping either the window or the
  // page of the granted pair is refused too.
  const Case cases[] = {
      {kMainPage, 200},
      {{"feedback-window", kFeedbackPage}, 403},
      {{"main", kFeedbackPage}, 403},
      {{"feedback-window", kPage}, 403},
      {{"main", "https://example.com/"}, 403},
      {{"", ""}, 403},
  };
  for (const auto& c : cases) {
    auto asset =
        platform::open_local_asset(c.page, asset_path(home() / "a b.PNG"), home(),
                                   shell_asset_scope, infra::config::content_type_of_extension);
    // A granted request has no status of its own to read, so 200 stands for it and both outcomes
    // fit one comparison.
    EXPECT_EQ(asset ? 200 : asset.error().status, c.status) << c.page.window << " " << c.page.url;
  }
}

}  // namespace
}  // namespace glimmerfold::context
