#include "infra/vips/modules.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

#include "log.hpp"
#include "platform/fs.hpp"
#include "platform/os_error.hpp"
#include "platform/private_folder.hpp"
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

// The names in a folder that `wanted` takes; none when it cannot be read. Read with the system's
// own calls: the multiarch folder holds thousands of names, and every child looks through it.
template <typename Wanted>
std::vector<std::string> names_in(const fs::path& folder, Wanted wanted) {
  std::vector<std::string> out;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return out;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != ".." && wanted(name)) out.emplace_back(name);
  }
  ::closedir(dir);
  return out;
}

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// The one module folder of the prefix that `vips` lies in; none when it has none or several.
std::optional<ModuleFolder> module_folder(const fs::path& vips) {
  std::error_code ec;
  const fs::path real = fs::canonical(vips, ec);
  if (ec || real.parent_path().filename() != "bin") return std::nullopt;
  const fs::path prefix = real.parent_path().parent_path();
  // By its real path: "lib64" may lead to "lib".
  std::set<fs::path> found;
  const auto take_modules_in = [&](const fs::path& folder) {
    for (const auto& name :
         names_in(folder, [](std::string_view n) { return n.starts_with(kModulesPrefix); })) {
      std::error_code bad;
      if (auto real_path = fs::canonical(folder / name, bad); !bad && is_folder(real_path))
        found.insert(real_path);
    }
  };
  for (const char* lib : {"lib", "lib64"}) {
    take_modules_in(prefix / lib);
    // A multiarch folder ("x86_64-linux-gnu").
    for (const auto& arch :
         names_in(prefix / lib, [](std::string_view n) { return n.contains("-linux-"); }))
      if (is_folder(prefix / lib / arch)) take_modules_in(prefix / lib / arch);
  }
  if (found.size() != 1) return std::nullopt;
  return ModuleFolder{.prefix = prefix, .modules = *found.begin()};
}

// The folder of a home in which vips looks for the modules of `folder`: the module folder's own
// last two names ("lib/vips-modules-8.14", "x86_64-linux-gnu/vips-modules-8.14").
fs::path layout(const ModuleFolder& folder) {
  return folder.modules.parent_path().filename() / folder.modules.filename();
}

// The modules of `folder` that a home for `needed` links, by file name.
std::set<std::string> kept_modules(const ModuleFolder& folder, const Modules& needed) {
  std::set<std::string> kept;
  for (auto& name :
       names_in(folder.modules, [&](std::string_view n) { return !module_left_out(n, needed); }))
    kept.insert(std::move(name));
  return kept;
}

// Makes the home at `home`, inside a child's private folder, every folder of it private and
// each link made through the handle of its folder.
std::expected<void, std::string> make_home(const fs::path& home, const ModuleFolder& folder,
                                           const std::set<std::string>& kept) {
  const auto failed = [](int code) { return std::unexpected(platform::os_error_text(code)); };
  auto made = platform::make_private_folder(AT_FDCWD, home);
  if (!made) return failed(made.error().code);
  const platform::FileHandle root = std::move(*made);
  platform::FileHandle mods;
  for (const auto& name : layout(folder)) {
    made = platform::make_private_folder(mods.get() < 0 ? root.get() : mods.get(), name);
    if (!made) return failed(made.error().code);
    mods = std::move(*made);
  }
  for (const auto& name : kept)
    if (::symlinkat((folder.modules / name).c_str(), mods.get(), name.c_str()) != 0)
      return failed(errno);
  std::error_code absent;
  if (fs::is_directory(folder.prefix / "share", absent) &&
      ::symlinkat((folder.prefix / "share").c_str(), root.get(), "share") != 0)
    return failed(errno);
  return {};
}

constexpr std::string_view kHomeName = "vips-home";

// Whether `vips` shows the loaders of `needed` when its home links `kept` of `folder`: a vips
// that looks for its modules elsewhere under its home would find none of them. Asked once a
// process for each vips, layout and set of links; a home without modules needs no such answer.
// None when vips could not be asked.
std::optional<bool> home_serves(const fs::path& vips, const ModuleFolder& folder,
                                const std::set<std::string>& kept, const Modules& needed) {
  if (needed == Modules{}) return true;
  // Guards the answers; held for the look-up and the insertion, never while vips runs.
  static std::mutex mutex;
  static std::map<std::string, bool> answers;
  const std::string key =
      fmt::format("{}\n{}\n{}", vips.string(), layout(folder).string(), fmt::join(kept, "/"));
  {
    std::lock_guard lock(mutex);
    if (const auto at = answers.find(key); at != answers.end()) return at->second;
  }
  bool made = false;
  const auto listed = platform::run_process(
      {.program = vips,
       .args = {"-l", "VipsForeign"},
       .env = {{"VIPS_CONCURRENCY", "1"}},
       .time_limit = std::chrono::seconds(30),
       .prepare = [&](const fs::path& temp) -> std::vector<std::pair<std::string, std::string>> {
         made = make_home(temp / kHomeName, folder, kept).has_value();
         if (!made) return {};
         return {{"VIPSHOME", (temp / kHomeName).string()}};
       }});
  if (!made || !listed || !listed->succeeded()) return std::nullopt;
  const std::string out = platform::utf8_lossy(listed->out);
  const std::pair<bool, std::string_view> loaders[] = {{needed.heif, "heifload"},
                                                       {needed.jxl, "jxlload"},
                                                       {needed.magick, "magickload"},
                                                       {needed.pdf, "pdfload"}};
  std::vector<std::string_view> missing;
  for (const auto& [wanted, loader] : loaders)
    if (wanted && !out.contains(fmt::format("({})", loader))) missing.push_back(loader);
  const bool serves = missing.empty();
  if (!serves)
    logger()->warn("{} lists no {} with a home of links to its modules: it loads all of them",
                   platform::path_display(vips), fmt::join(missing, ", "));
  std::lock_guard lock(mutex);
  answers.insert_or_assign(key, serves);
  return serves;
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

std::vector<std::pair<std::string, std::string>> module_home(const fs::path& vips,
                                                             const Modules& needed,
                                                             const fs::path& folder) {
  const auto modules = module_folder(vips);
  if (!modules) return {};
  const std::set<std::string> kept = kept_modules(*modules, needed);
  if (home_serves(vips, *modules, kept, needed) != true) return {};
  const fs::path home = folder / kHomeName;
  if (auto made = make_home(home, *modules, kept); !made) {
    logger()->debug("no module home in {}: {}", platform::path_display(home), made.error());
    return {};
  }
  return {{"VIPSHOME", home.string()}};
}

}  // namespace glimmerfold::infra::vips
