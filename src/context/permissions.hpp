#pragma once
// Which window may call which command, and which paths and addresses the scoped plug-in
// commands accept. The list is fixed at build time and read without locks from any thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_urls.hpp"
#include "platform/local_files.hpp"

namespace glimmerfold::context {

using platform::kAppScheme;
using platform::kMainWindowLabel;
inline constexpr std::string_view kFeedbackWindow = "feedback-window";
// The scheme the feedback window's own pages are served under.
inline constexpr std::string_view kFeedbackScheme = "veskanalytics-feedback";

// Who is calling: the window's label and the address of the page that sent the call.
struct Caller {
  std::string_view window;
  std::string_view page_url;
};

// The shell's operations (shell_operations.hpp); the zero value is none.
enum class ShellOp : std::uint8_t;

// What a permitted call may act on: for a path-scoped command, the canonical path that the
// command must use (so that what was checked is what gets opened); for a granted shell
// operation, what the shell answers it with.
struct Permit {
  std::optional<std::filesystem::path> path;
  ShellOp op{};
};

// The user's files that the list holds and the outputs written for them, by the list's row id:
// the asset protocol and read_file serve these wherever they lie (another disk, /media), so that
// the compare view can show them; outside the home folder nothing else is served. A file is
// kept only when it is a regular file whose leading bytes show a format the program reads, and
// it is kept as that very file: another put in its place later is refused. Any thread; the lock
// guards the map.
class ListedFiles {
 public:
  // Whether a file's leading bytes (up to kHeadBytes of them) show a format the program reads:
  // the application's format sniffer, handed in.
  using FormatCheck = std::function<bool(std::string_view head)>;
  static constexpr std::size_t kHeadBytes = 4096;

  // Keeps the file at `path` for the row, as it is now. A source is followed through links to
  // the file they lead to; an output is the file that was written, so a link in its place
  // (put there before it was listed) is not followed and nothing is kept. A path that does not
  // lead to a regular file of a format `readable` accepts is not kept either.
  void admit(std::string_view row_id, const std::filesystem::path& path,
             platform::LastLink last_link, const FormatCheck& readable);
  // Keeps for the row a source that the caller has read already and found of a format the
  // program reads: the file of this identity at its canonical path. Nothing is read again.
  void admit_read(std::string_view row_id, const std::filesystem::path& canonical,
                  platform::FileIdentity identity);
  // The row left the list: its files are refused again (unless another row holds them).
  void forget(std::string_view row_id);
  // Whether `canonical` is a kept file and still the same file.
  bool admits(const std::filesystem::path& canonical) const;

 private:
  struct Kept {
    std::filesystem::path path;
    platform::FileIdentity identity;
    bool operator==(const Kept&) const = default;
  };
  void keep(std::string_view row_id, Kept kept);
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<Kept>, std::less<>> by_row_;
};

// The registry of this process, which the shell's asset scheme and the command routing consult.
ListedFiles& listed_files();

// Checks one call from a page. Application commands (no "plugin:" prefix) are accepted only
// from the app's own pages in the window "main"; plug-in commands need a grant for the
// calling window and a page of that window's own scheme, and scoped ones an argument inside
// their scope. `home` is the folder that "$HOME" stands for. Refusals carry the page's text:
// "Command {} not allowed by ACL", "forbidden path: {}", "Not allowed to open url {}".
// Outside the home folder, read_file reads the files `listed` admits, and the opener's
// open_path opens folders and reports missing paths (never a file, which the system might run).
std::expected<Permit, std::string> authorize(const Caller& caller, std::string_view command,
                                             const nlohmann::json& args,
                                             const std::filesystem::path& home,
                                             const ListedFiles* listed = nullptr);

// Whether the compare view may show the file at `path` (through the asset protocol or
// read_file): below the home folder, or held by `listed`. The canonical path, or
// "forbidden path: {path}".
std::expected<std::filesystem::path, std::string> compare_view_path(
    std::string_view path, const std::filesystem::path& home, const ListedFiles* listed);

// Whether a window may show the page at `url`: the main window stays on the app's scheme.
bool navigation_allowed(std::string_view window, std::string_view url);

// The program's own files that the asset protocol serves wherever they lie: those directly in
// `folder` whose names begin with `name_prefix` (the list's previews in the data folder, which
// need not be below the home folder). An empty folder admits nothing.
struct OwnAssets {
  std::filesystem::path folder;
  std::string name_prefix;
};

// The asset protocol's scope. `uri_path` is the path of an address
// "asset://localhost/<the local path, percent-encoded whole>" as the page makes it; the answer
// is the canonical local path the shell may read, or "forbidden path: <local path>".
// `listed`, when given, adds the files the list holds.
std::expected<std::filesystem::path, std::string> asset_request_path(
    std::string_view uri_path, const std::filesystem::path& home, const OwnAssets& own = {},
    const ListedFiles* listed = nullptr);

// The own files the shell's asset scope admits: set once at start, before any window asks for a
// file, and read on every request.
void serve_own_assets(std::filesystem::path folder, std::string name_prefix);
OwnAssets served_own_assets();

// The scope the shell's asset scheme applies: for the app's own page in the window "main" only
// (no other window reads local files), the home folder, the own files served and the files of
// listed_files().
std::expected<std::filesystem::path, std::string> shell_asset_scope(
    const platform::AssetPage& page, std::string_view uri_path, const std::filesystem::path& home);

// Glob match: "**" matches anything, "*" anything but "/" unless `star_matches_slash`, and a
// trailing "/**" also matches the folder itself.
bool glob_match(std::string_view pattern, std::string_view text, bool star_matches_slash);

// The scheme of an address ("glimmerfold" for "glimmerfold://localhost/index.html"), empty
// when it has none.
std::string_view scheme_of(std::string_view url);

}  // namespace glimmerfold::context
