#include "infra/work/temp_dir.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>

#include "infra/config/data_dir.hpp"
#include "log.hpp"
#include "platform/fs.hpp"
#include "platform/no_space.hpp"
#include "platform/os_error.hpp"
#include "platform/private_folder.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::work {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kLogTarget = "glimmerfold_lib::infra::work";

fs::path predictable_dir() {
  return platform::system_temp_dir() / fmt::format("glimmerfold-{}", ::geteuid());
}

// A real folder (not a link) of this user.
bool is_own_folder(const fs::path& dir) {
  struct stat st {};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// Whether `dir` exists and is no folder of this user's: someone else made the name first.
bool taken_by_another(const fs::path& dir) {
  struct stat st {};
  return ::lstat(dir.c_str(), &st) == 0 && (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid());
}

// Why `dir` cannot be the work folder.
std::string refusal_text(const fs::path& dir, const platform::PrivateFolderError& error) {
  using Kind = platform::PrivateFolderError::Kind;
  const int e = error.code;
  switch (error.kind) {
    case Kind::make:
      if (platform::is_no_space(e))
        return platform::full_folder_text(dir.parent_path(), e, "temporary folder");
      return fmt::format("create the temporary folder {} failed: {}", dir.string(),
                         platform::os_error_text(e));
    case Kind::foreign:
      return fmt::format("temporary folder {} is not a private folder of this user", dir.string());
    case Kind::check:
      break;
  }
  return fmt::format("temporary folder {}: {}", dir.string(), platform::os_error_text(e));
}

// Creates `dir` (mode 0700) when missing, or takes it when it is a folder of our own (a looser
// mode tightened), and checks it.
std::expected<fs::path, platform::PrivateFolderError> make_private(const fs::path& dir) {
  const auto made =
      platform::make_private_folder(AT_FDCWD, dir, platform::ExistingFolder::take_own);
  if (!made) return std::unexpected(made.error());
  return dir;
}

// The folders made in place of a taken name, by that name; kept in the data folder too, so that
// a later run (and its sweeps) finds the copies a crash left there.
struct Fallbacks {
  std::mutex mutex;  // guards `made`; taken by every caller that finds the name taken
  std::map<fs::path, fs::path> made;
};

Fallbacks& fallbacks() {
  static Fallbacks f;
  return f;
}

std::optional<fs::path> remembered_file() {
  auto data = config::data_dir();
  if (!data) return std::nullopt;
  return *data / "temp-folder";
}

// A remembered folder is used only when it is still a private folder of ours of the same form
// beside the taken name.
bool fits(const fs::path& remembered, const fs::path& taken) {
  const std::string name = remembered.filename().native();
  const std::string stem = taken.filename().native() + "-";
  return remembered.parent_path() == taken.parent_path() && name.starts_with(stem) &&
         name.size() == stem.size() + 6 && is_own_folder(remembered);
}

// The folder used when `taken` belongs to another: $XDG_RUNTIME_DIR/glimmerfold when that is set,
// else a folder of a fresh unpredictable name beside `taken` that the program remembers. With
// `create` false only an existing choice is given.
std::optional<fs::path> fallback_for(const fs::path& taken, bool create) {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime && *runtime && is_own_folder(runtime))
    return fs::path(runtime) / "glimmerfold";
  auto& f = fallbacks();
  std::lock_guard lock(f.mutex);
  if (auto at = f.made.find(taken); at != f.made.end() && is_own_folder(at->second))
    return at->second;
  const auto file = remembered_file();
  if (file) {
    if (auto text = platform::read_text_file(*file)) {
      const fs::path remembered(*text);
      if (fits(remembered, taken)) return f.made[taken] = remembered;
    }
  }
  if (!create) return std::nullopt;
  const auto fresh =
      platform::make_fresh_private_folder(taken.parent_path(), taken.filename().native() + "-");
  if (!fresh) return std::nullopt;
  const fs::path made = fresh->path;
  if (file) (void)platform::replace_file(*file, made.native(), 0600, 0700);
  log::get(kLogTarget)
      ->warn("the temporary folder {} belongs to another user; using {}", taken.string(),
             made.string());
  return f.made[taken] = made;
}

}  // namespace

fs::path app_temp_dir() {
  const fs::path dir = predictable_dir();
  if (!taken_by_another(dir)) return dir;
  return fallback_for(dir, false).value_or(dir);
}

std::expected<fs::path, std::string> ensure_app_temp_dir() {
  const fs::path dir = predictable_dir();
  if (auto made = platform::create_directories(dir.parent_path(), 0700); !made)
    return std::unexpected(fmt::format("create the temporary folder {} failed: {}",
                                       dir.parent_path().string(),
                                       platform::os_error_text(made.error())));
  auto own = make_private(dir);
  if (own) return *own;
  // Refused, and rightly, when someone else holds the name; the user can still work in a folder
  // nobody else could have named.
  if (own.error().kind != platform::PrivateFolderError::Kind::foreign)
    return std::unexpected(refusal_text(dir, own.error()));
  const auto other = fallback_for(dir, true);
  if (!other) return std::unexpected(refusal_text(dir, own.error()));
  auto in_place = make_private(*other);
  if (!in_place) return std::unexpected(refusal_text(*other, in_place.error()));
  return *in_place;
}

}  // namespace glimmerfold::infra::work
