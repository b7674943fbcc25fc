#include "infra/vips/module_home.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <tuple>
#include <vector>

#include "app_identity.hpp"
#include "infra/work/uuid.hpp"
#include "log.hpp"
#include "platform/fs.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::vips {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kModulesPrefix = "vips-modules-";

std::shared_ptr<spdlog::logger> logger() {
  return log::get("glimmerfold_lib::infra::vips");
}

// Where a vips keeps its modules: "<prefix>/lib[64][/<multiarch>]/vips-modules-X.Y".
struct ModuleFolder {
  fs::path prefix;
  fs::path modules;
};

// The entries of a folder; none when it cannot be read (a read that fails midway ends the list).
std::vector<fs::directory_entry> entries(const fs::path& folder) {
  std::vector<fs::directory_entry> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(*it);
  return out;
}

bool is_module_folder(const fs::directory_entry& e) {
  std::error_code ec;
  return e.path().filename().string().starts_with(kModulesPrefix) && e.is_directory(ec);
}

// The one module folder of the prefix that `vips` lies in; none when it has none or several.
std::optional<ModuleFolder> module_folder(const fs::path& vips) {
  std::error_code ec;
  const fs::path real = fs::canonical(vips, ec);
  if (ec || real.parent_path().filename() != "bin") return std::nullopt;
  const fs::path prefix = real.parent_path().parent_path();
  // By its real path: "lib64" may lead to "lib".
  std::set<fs::path> found;
  const auto take = [&](const fs::path& p) {
    std::error_code bad;
    if (auto real_path = fs::canonical(p, bad); !bad) found.insert(real_path);
  };
  for (const char* lib : {"lib", "lib64"}) {
    for (const auto& e : entries(prefix / lib)) {
      if (is_module_folder(e)) {
        take(e.path());
        continue;
      }
      // A multiarch folder ("x86_64-linux-gnu").
      std::error_code bad;
      if (!e.path().filename().string().contains("-linux-") || !e.is_directory(bad)) continue;
      for (const auto& m : entries(e.path()))
        if (is_module_folder(m)) take(m.path());
    }
  }
  if (found.size() != 1) return std::nullopt;
  return ModuleFolder{.prefix = prefix, .modules = *found.begin()};
}

std::string set_name(const Modules& m) {
  std::vector<std::string_view> names;
  if (m.heif) names.push_back("heif");
  if (m.jxl) names.push_back("jxl");
  if (m.magick) names.push_back("magick");
  if (m.pdf) names.push_back("pdf");
  return names.empty() ? std::string("core") : fmt::format("{}", fmt::join(names, "-"));
}

// The folder name for one module folder: its path with every separator made a dash.
std::string folder_key(const fs::path& modules) {
  std::string key = modules.string();
  std::ranges::replace(key, '/', '-');
  return key.starts_with('-') ? key.substr(1) : key;
}

// The modules of `folder` that a home for `needed` links, by file name.
std::set<std::string> kept_modules(const ModuleFolder& folder, const Modules& needed) {
  std::set<std::string> kept;
  for (const auto& e : entries(folder.modules)) {
    const std::string name = e.path().filename().string();
    if (!module_left_out(name, needed)) kept.insert(name);
  }
  return kept;
}

bool links_to(const fs::path& link, const fs::path& target) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(link, ec)) && fs::read_symlink(link, ec) == target &&
         !ec;
}

// A real folder of this user's that no one else may write to.
bool private_folder(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Whether `home` is what make_home would make: nothing else in it, every link where it belongs,
// and no folder on the way that another user could change.
bool home_is_as_made(const fs::path& home, const ModuleFolder& folder,
                     const std::set<std::string>& kept) {
  const fs::path lib = folder.modules.parent_path().filename();
  for (const fs::path& p : {home.parent_path().parent_path(), home.parent_path(), home, home / lib,
                            home / lib / folder.modules.filename()})
    if (!private_folder(p)) return false;
  std::set<std::string> top;
  for (const auto& e : entries(home)) top.insert(e.path().filename().string());
  if (!top.contains(lib.string())) return false;
  for (const auto& name : top)
    if (name != lib.string() && !(name == "share" && links_to(home / name, folder.prefix / name)))
      return false;
  std::set<std::string> in_lib;
  for (const auto& e : entries(home / lib)) in_lib.insert(e.path().filename());
  if (in_lib != std::set<std::string>{folder.modules.filename().string()}) return false;
  const fs::path mods = home / lib / folder.modules.filename();
  std::set<std::string> linked;
  for (const auto& e : entries(mods)) {
    const std::string name = e.path().filename().string();
    if (!links_to(e.path(), folder.modules / name)) return false;
    linked.insert(name);
  }
  return linked == kept;
}

// Makes the home in a fresh folder beside its place and renames it there, so that a home is
// never seen half made; a home another process made first stands.
std::expected<void, std::string> make_home(const fs::path& home, const ModuleFolder& folder,
                                           const std::set<std::string>& kept) {
  std::error_code ec;
  const fs::path part =
      home.parent_path() / fmt::format(".{}.{}", home.filename().string(), work::new_uuid_v4());
  const fs::path mods = part / folder.modules.parent_path().filename() / folder.modules.filename();
  if (auto made = platform::create_directories(mods, 0700); !made) ec = made.error();
  for (const auto& name : kept)
    if (!ec) fs::create_symlink(folder.modules / name, mods / name, ec);
  if (!ec && fs::is_directory(folder.prefix / "share"))
    fs::create_directory_symlink(folder.prefix / "share", part / "share", ec);
  if (!ec) fs::rename(part, home, ec);
  if (!ec) return {};
  const std::string why = platform::os_error_text(ec);
  std::error_code ignored;
  fs::remove_all(part, ignored);
  if (fs::exists(home, ignored)) return {};
  return std::unexpected(why);
}

std::optional<std::string> made_home(const fs::path& vips, const Modules& needed,
                                     const fs::path& root) {
  const auto folder = module_folder(vips);
  if (!folder) return std::nullopt;
  const std::set<std::string> kept = kept_modules(*folder, needed);
  const fs::path parent = root / folder_key(folder->modules);
  const fs::path home = parent / set_name(needed);
  // Folders made here are the user's alone: a module linked in by another would run in vips.
  if (auto made = platform::create_directories(parent, 0700); !made) {
    logger()->debug("no module home in {}: {}", platform::path_display(parent),
                    platform::os_error_text(made.error()));
    return std::nullopt;
  }
  std::error_code ec;
  if (!fs::exists(home, ec))
    if (auto made = make_home(home, *folder, kept); !made) {
      logger()->debug("no module home in {}: {}", platform::path_display(home), made.error());
      return std::nullopt;
    }
  if (!home_is_as_made(home, *folder, kept)) {
    logger()->warn("{} is not as the program made it: vips loads all its modules",
                   platform::path_display(home));
    return std::nullopt;
  }
  return home.string();
}

// A home that links a module must show its loaders to vips (a vips that looks for its modules
// elsewhere under its home would find none); a home without modules needs no such check.
bool home_serves(const fs::path& vips, const fs::path& home, const Modules& needed) {
  if (needed == Modules{}) return true;
  const auto listed = platform::run_process({.program = vips,
                                             .args = {"-l", "VipsForeign"},
                                             .env = {{"VIPSHOME", home.string()}},
                                             .time_limit = std::chrono::seconds(30)});
  if (!listed || !listed->succeeded()) return false;
  const std::string out = platform::utf8_lossy(listed->out);
  const std::pair<bool, std::string_view> loaders[] = {{needed.heif, "(heifload)"},
                                                       {needed.jxl, "(jxlload)"},
                                                       {needed.magick, "(magickload)"},
                                                       {needed.pdf, "(pdfload)"}};
  return std::ranges::all_of(loaders,
                             [&](const auto& l) { return !l.first || out.contains(l.second); });
}

}  // namespace

Modules modules_for(std::initializer_list<std::string_view> operations) {
  Modules m;
  for (const auto op : operations) {
    m.heif = m.heif || op.starts_with("heifload") || op.starts_with("heifsave");
    m.jxl = m.jxl || op.starts_with("jxlload") || op.starts_with("jxlsave");
    m.magick = m.magick || op.starts_with("magickload") || op.starts_with("magicksave");
    m.pdf = m.pdf || op.starts_with("pdfload");
  }
  return m;
}

bool module_left_out(std::string_view file_name, const Modules& needed) {
  if (!file_name.starts_with("vips-") || !file_name.ends_with(".so")) return false;
  const auto name = file_name.substr(5, file_name.size() - 8);
  if (name == "heif") return !needed.heif;
  if (name == "jxl") return !needed.jxl;
  if (name == "magick") return !needed.magick;
  if (name == "poppler" || name == "pdfium") return !needed.pdf;
  return name == "openslide";
}

std::optional<std::pair<std::string, std::string>> module_home(const fs::path& vips,
                                                               const Modules& needed,
                                                               const fs::path& root) {
  static std::mutex mutex;
  static std::map<std::tuple<fs::path, std::string, fs::path>, std::optional<std::string>> homes;
  std::lock_guard lock(mutex);
  const auto key = std::make_tuple(vips, set_name(needed), root);
  auto at = homes.find(key);
  if (at == homes.end()) {
    auto home = made_home(vips, needed, root);
    if (home && !home_serves(vips, *home, needed)) {
      logger()->warn("vips does not read its modules from {}: it loads all of them",
                     platform::path_display(*home));
      home.reset();
    }
    at = homes.emplace(key, std::move(home)).first;
  }
  if (!at->second) return std::nullopt;
  return std::make_pair(std::string("VIPSHOME"), *at->second);
}

std::optional<std::pair<std::string, std::string>> module_home(const fs::path& vips,
                                                               const Modules& needed) {
  // A cache of the user's: $XDG_CACHE_HOME (default ~/.cache) joined with the identifier.
  fs::path cache;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/')
    cache = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home == '/')
    cache = fs::path(home) / ".cache";
  else
    return std::nullopt;
  return module_home(vips, needed, cache / kAppIdentifier / "vips-modules");
}

}  // namespace glimmerfold::infra::vips
