/*
 * Decides whether a call, a navigation or a local-file request coming from a window's page may go
 * ahead, and answers with a permit or path, or with the refusal text. Calls are judged first by
 * window and page scheme, then by the grant list, then by the one argument the grant's scope
 * names. Path checks share one course: resolve the text to a canonical path, try the home folder,
 * then try the exceptions that caller allows. Two pieces of state change at run time, each behind
 * its own mutex: the registry of listed files and the folder and prefix of the program's own
 * assets. Both must be filled before a request that relies on them, or that request is refused.
 */
#include "context/permissions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <ranges>
#include <system_error>
#include <vector>

#include "assets/asset_table.hpp"
#include "context/shell_operations.hpp"
#include "platform/text.hpp"

namespace glimmerfold::context {

namespace fs = std::filesystem;

namespace {

struct Grant {
  std::string name;  // full command name
  std::string_view window;
  Scope scope;
  ShellOp op;
};

// Flattened once, on first use (thread-safe static initialisation), then only read.
const std::vector<Grant>& grants() {
  // Each row's space-separated commands become one entry apiece, so a row with plugin "event" and
  // command "emit" yields "plugin:event|emit". The name is built and owned here, while the window
  // stays a view into a compile-time constant.
  static const std::vector<Grant> all = [] {
    std::vector<Grant> out;
    for (const auto& plugin : kShellGrants)
      for (const auto command : std::views::split(plugin.commands, ' '))
        out.push_back({fmt::format("{}{}|{}", kShellPrefix, plugin.name, std::string_view(command)),
                       plugin.window, plugin.scope, plugin.op});
    return out;
  }();
  return all;
}

constexpr std::string_view kHomeScope = "$HOME/**";
constexpr std::array<std::string_view, 4> kUrlScope{"mailto:*", "tel:*", "http://*", "https://*"};

// The scheme a window's own pages use; empty for a window that has none.
std::string_view own_scheme(std::string_view window) {
  if (window == kMainWindowLabel) return kAppScheme;
  if (window == kFeedbackWindow) return kFeedbackScheme;
  return {};
}

// Needs an exact scheme followed by "://", so the scheme name with a bare colon is not enough. The
// substr cannot throw: an equal scheme means the address is at least that long. A window without a
// scheme of its own has no own page.
bool is_own_page(const Caller& caller) {
  const auto scheme = own_scheme(caller.window);
  return !scheme.empty() && scheme_of(caller.page_url) == scheme &&
         caller.page_url.substr(scheme.size()).starts_with("://");
}

// The command name comes from the page, so its control characters are escaped before it enters the
// message.
std::string refused(std::string_view command) {
  return fmt::format("Command {} not allowed by ACL", platform::escape_control_chars(command));
}

// The canonical form of an absolute path: symbolic links of the part that exists resolved,
// "." and ".." removed from the rest.
std::optional<fs::path> canonical_form(std::string_view text) {
  const fs::path path(text);
  // A NUL would cut the path short where the system reads it, after the check saw all of it.
  if (text.empty() || !path.is_absolute() || text.find('\0') != std::string_view::npos)
    return std::nullopt;
  std::error_code ec;
  // weakly_canonical accepts a path whose last parts do not exist yet, which lets a missing file
  // still be judged by where it would lie.
  auto canonical = fs::weakly_canonical(path, ec);
  if (ec) return std::nullopt;
  return canonical.lexically_normal();
}

// Both sides are canonical before they are compared, so a home folder reached through a link still
// matches, and a link inside home that leads elsewhere is judged by its target. The error quotes
// the path as the caller gave it, not the resolved one.
std::expected<fs::path, std::string> in_home_scope(std::string_view path, const fs::path& home) {
  const auto forbidden = [&] { return std::unexpected(fmt::format("forbidden path: {}", path)); };
  std::error_code ec;
  const auto canonical_home = fs::canonical(home, ec);
  if (ec) return forbidden();
  const auto canonical = canonical_form(path);
  if (!canonical) return forbidden();
  // "$HOME" is taken literally, whatever characters the home folder's name has.
  const std::string text = canonical->string();
  const std::string prefix = canonical_home.string();
  if (!text.starts_with(prefix)) return forbidden();
  const auto rest_of_pattern = kHomeScope.substr(std::string_view("$HOME").size());
  if (!glob_match(rest_of_pattern, std::string_view(text).substr(prefix.size()), false))
    return forbidden();
  return *canonical;
}

// What a path-scoped command may reach outside the home folder: read_file the files the list
// holds; the opener's open_path a folder (a watch folder may lie on any disk), or a path that
// does not exist, so that the user hears the opener's reason instead of a refusal. A file
// there stays refused: its default program might run it.
std::optional<fs::path> beyond_home(ShellOp op, std::string_view path, const ListedFiles* listed) {
  const auto canonical = canonical_form(path);
  if (!canonical) return std::nullopt;
  if (op == ShellOp::fs_read_file && listed && listed->admits(*canonical)) return canonical;
  std::error_code ec;
  // With an error code, a missing path comes back as file_type::not_found instead of an exception,
  // and the test below relies on that.
  const auto status = fs::status(*canonical, ec);
  if (op == ShellOp::opener_open_path &&
      (fs::is_directory(status) || status.type() == fs::file_type::not_found))
    return canonical;
  return std::nullopt;
}

std::expected<Permit, std::string> check_scope(const Grant& grant, std::string_view command,
                                               const nlohmann::json& args, const fs::path& home,
                                               const ListedFiles* listed) {
  const Scope scope = grant.scope;
  if (scope == Scope::none) return Permit{.path = std::nullopt, .op = grant.op};
  const char* key = scope == Scope::path ? "path" : "url";
  // Arguments that are not an object give end() here, so they end in the same "missing text"
  // answer as an absent key or a value that is not a string.
  const auto it = args.is_object() ? args.find(key) : args.end();
  if (it == args.end() || !it->is_string())
    return std::unexpected(
        fmt::format("invalid args for command {}: missing text `{}`", command, key));
  const auto& value = it->get_ref<const std::string&>();
  if (scope == Scope::path) {
    auto path = in_home_scope(value, home);
    if (path) return Permit{std::move(*path), grant.op};
    if (auto beyond = beyond_home(grant.op, value, listed))
      return Permit{std::move(*beyond), grant.op};
    // When the exceptions fail too, the page gets the home check's "forbidden path" message.
    return std::unexpected(path.error());
  }
  const bool allowed = std::ranges::any_of(
      kUrlScope, [&](std::string_view pattern) { return glob_match(pattern, value, true); });
  if (!allowed) return std::unexpected(fmt::format("Not allowed to open url {}", value));
  return Permit{.path = std::nullopt, .op = grant.op};
}

}  // namespace

// The result is a view into `url` and lives no longer than that text. A character outside letters,
// digits, "+", "-" and "." before the first colon means no scheme, so "/a:b" gives an empty one.
std::string_view scheme_of(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  const auto scheme = url.substr(0, colon);
  const bool valid = std::ranges::all_of(scheme, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
  });
  return valid ? scheme : std::string_view{};
}

bool glob_match(std::string_view pattern, std::string_view text, bool star_matches_slash) {
  if (pattern.empty()) return text.empty();
  if (pattern == "/**") return text.empty() || text.front() == '/';
  if (pattern.starts_with("**")) {
    const auto rest = pattern.substr(2);
    for (std::size_t i = 0; i <= text.size(); ++i)
      if (glob_match(rest, text.substr(i), star_matches_slash)) return true;
    return false;
  }
  if (pattern.front() == '*') {
    const auto rest = pattern.substr(1);
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (glob_match(rest, text.substr(i), star_matches_slash)) return true;
      if (i < text.size() && text[i] == '/' && !star_matches_slash) return false;
    }
    return false;
  }
  return !text.empty() && pattern.front() == text.front() &&
         glob_match(pattern.substr(1), text.substr(1), star_matches_slash);
}

std::expected<Permit, std::string> authorize(const Caller& caller, std::string_view command,
                                             const nlohmann::json& args, const fs::path& home,
                                             const ListedFiles* listed) {
  if (!command.starts_with(kShellPrefix)) {
    // Application commands hand out the agent server's token and can point tool paths at any
    // program: only the app's own page in the main window may send them.
    if (caller.window == kMainWindowLabel && is_own_page(caller)) return Permit{};
    return std::unexpected(refused(command));
  }
  if (!is_own_page(caller)) return std::unexpected(refused(command));
  const auto& all = grants();
  // The window is part of the key because one command can be granted to several windows, as
  // "plugin:window|close" is to both. A command granted only to another window is refused with the
  // same text as an unknown one.
  const auto grant = std::ranges::find_if(
      all, [&](const Grant& g) { return g.name == command && g.window == caller.window; });
  if (grant == all.end()) return std::unexpected(refused(command));
  return check_scope(*grant, command, args, home, listed);
}

// Unlike the opener's path check, this makes no exception for folders or missing paths outside
// home.
std::expected<fs::path, std::string> compare_view_path(std::string_view path, const fs::path& home,
                                                       const ListedFiles* listed) {
  auto in_home = in_home_scope(path, home);
  if (in_home) return in_home;
  const auto canonical = canonical_form(path);
  if (canonical && listed && listed->admits(*canonical)) return *canonical;
  return in_home;
}

bool navigation_allowed(std::string_view window, std::string_view url) {
  if (window != kMainWindowLabel) return true;
  return scheme_of(url) == kAppScheme && url.substr(kAppScheme.size()).starts_with("://");
}

std::expected<fs::path, std::string> asset_request_path(std::string_view uri_path,
                                                        const fs::path& home, const OwnAssets& own,
                                                        const ListedFiles* listed) {
  // The page encodes the whole local path, its leading slash included, so only the address's own
  // slash is dropped: "/%2Fhome%2Fann%2Fa.png" decodes to "/home/ann/a.png".
  if (uri_path.starts_with('/')) uri_path.remove_prefix(1);
  const auto local = assets::percent_decode(uri_path);
  auto in_home = in_home_scope(local, home);
  if (in_home) return in_home;
  const auto canonical = canonical_form(local);
  if (!canonical) return in_home;
  if (listed && listed->admits(*canonical)) return *canonical;
  // Both parts are required, because every file name starts with an empty prefix and would pass
  // the test below.
  if (own.folder.empty() || own.name_prefix.empty()) return in_home;
  std::error_code ec;
  const auto folder = fs::canonical(own.folder, ec);
  // Comparing the parent folder admits files directly in the folder and none in its subfolders.
  if (!ec && canonical->parent_path() == folder &&
      canonical->filename().string().starts_with(own.name_prefix))
    return *canonical;
  return in_home;
}

void ListedFiles::admit(std::string_view row_id, const fs::path& path, platform::LastLink last_link,
                        const FormatCheck& readable) {
  // The head, path and identity come from one read, made before the lock is taken. An empty
  // `readable` keeps nothing, as calling it would throw.
  auto file = platform::read_file_head(path, last_link, kHeadBytes);
  if (!file || !readable || !readable(file->head)) return;
  keep(row_id, Kept{std::move(file->path), file->identity});
}

void ListedFiles::admit_read(std::string_view row_id, const fs::path& canonical,
                             platform::FileIdentity identity) {
  keep(row_id, Kept{canonical, identity});
}

void ListedFiles::keep(std::string_view row_id, Kept kept) {
  std::lock_guard lock(mutex_);
  auto row = by_row_.find(row_id);
  // The lookup takes the view as it is; a string is built only for a new row.
  if (row == by_row_.end()) row = by_row_.emplace(std::string(row_id), std::vector<Kept>{}).first;
  // The same path again (an output written anew) is kept as the file it is now.
  std::erase_if(row->second, [&](const Kept& k) { return k.path == kept.path; });
  row->second.push_back(std::move(kept));
}

void ListedFiles::forget(std::string_view row_id) {
  std::lock_guard lock(mutex_);
  // An id that holds no files is ignored.
  if (auto row = by_row_.find(row_id); row != by_row_.end()) by_row_.erase(row);
}

// `canonical` must already be in canonical form, since it is compared as it stands with the kept
// paths. The identity is read from disk before locking, so slow storage does not hold up other
// threads, and both path and identity must match one kept entry.
bool ListedFiles::admits(const fs::path& canonical) const {
  const auto now = platform::regular_file_identity(canonical);
  if (!now) return false;
  std::lock_guard lock(mutex_);
  return std::ranges::any_of(by_row_, [&](const auto& row) {
    return std::ranges::find(row.second, Kept{canonical, *now}) != row.second.end();
  });
}

ListedFiles& listed_files() {
  static ListedFiles files;
  return files;
}

namespace {
std::mutex own_assets_mutex;
OwnAssets own_assets;
}  // namespace

// Folder and prefix are replaced under one lock, and readers get a copy of both, so no request
// sees the folder of one call with the prefix of another.
void serve_own_assets(fs::path folder, std::string name_prefix) {
  std::lock_guard lock(own_assets_mutex);
  own_assets = {std::move(folder), std::move(name_prefix)};
}

OwnAssets served_own_assets() {
  std::lock_guard lock(own_assets_mutex);
  return own_assets;
}

// The window and its page are checked before the path is looked at, so another page's refusal says
// nothing about whether a file exists.
std::expected<fs::path, std::string> shell_asset_scope(const platform::AssetPage& page,
                                                       std::string_view uri_path,
                                                       const fs::path& home) {
  // Another window's page (the feedback form) is as far from the user's files as a remote one.
  if (page.window != kMainWindowLabel || !is_own_page({page.window, page.url}))
    return std::unexpected(fmt::format("local files are not served to the window {}",
                                       platform::escape_control_chars(page.window)));
  return asset_request_path(uri_path, home, served_own_assets(), &listed_files());
}

}  // namespace glimmerfold::context
