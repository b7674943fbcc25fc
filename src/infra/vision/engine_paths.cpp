/*
 * Executables are resolved in two steps: a path from the settings wins if it is a file, else the
 * engine's folder under the data folder is walked. Real-ESRGAN takes the first match of the walk,
 * while the inference program collects its matches and takes the best by compare_infer_candidates.
 * Separate functions decide whether a cut-out model is present and which folder to use for it.
 * File system errors count as absence, so a search comes back empty instead of failing.
 */
#include "infra/vision/engine_paths.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <system_error>

#include "infra/vision/version_marker.hpp"
#include "infra/work/dir_listing.hpp"
#include "platform/fs.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::vision {
namespace fs = std::filesystem;
namespace {

constexpr std::array<std::string_view, 5> kModelFiles = {"birefnet_lite.onnx", "birefnet.onnx",
                                                         "birefnet_general.onnx", "model.onnx",
                                                         "model_fp16.onnx"};
constexpr std::array<std::string_view, 2> kRealesrganNames = {"realesrgan-ncnn-vulkan.exe",
                                                              "realesrgan-ncnn-vulkan"};
constexpr std::array<std::string_view, 2> kInferNames = {"glimmerfold-infer.exe",
                                                         "glimmerfold-infer"};
constexpr std::string_view kRealesrganRelease = "20220424";

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

template <std::size_t N>
bool named_one_of(const fs::path& p, const std::array<std::string_view, N>& names) {
  const std::string name = platform::path_display(p.filename());
  for (auto n : names)
    if (name == n) return true;
  return false;
}

// The shared walk of the two first-match searches.
template <std::size_t N>
std::optional<fs::path> find_first(const fs::path& dir, int depth,
                                   const std::array<std::string_view, N>& names, bool skip_models) {
  // is_dir follows links, so this limit is also what ends a walk through a folder that links back
  // to its parent. A search started at depth 0 covers kEngineSearchDepth + 1 levels.
  if (depth > kEngineSearchDepth) return std::nullopt;
  std::string error;
  auto listing = work::open_dir_listing(dir, error);
  if (!listing) return std::nullopt;
  // Folders wait until the listing is done, so a match directly in dir wins over a deeper one
  // whatever the listing order.
  std::vector<fs::path> folders;
  while (auto entry = work::next_dir_entry(*listing)) {
    const fs::path& p = entry->path();
    if (is_file(p)) {
      if (named_one_of(p, names)) return p;
      continue;
    }
    if (!is_dir(p)) continue;
    const std::string name = platform::path_display(p.filename());
    if (name == "__MACOSX" || (skip_models && name == "models")) continue;
    folders.push_back(p);
  }
  for (const auto& f : folders)
    if (auto found = find_first(f, depth + 1, names, skip_models)) return found;
  return std::nullopt;
}

// The runs of ASCII digits of a marker, each as a number; a run too large is dropped.
std::vector<std::uint64_t> version_numbers(const std::optional<std::string>& marker) {
  std::vector<std::uint64_t> numbers;
  if (!marker) return numbers;
  const std::string& s = *marker;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] < '0' || s[i] > '9') {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
    std::uint64_t value = 0;
    const auto r = std::from_chars(s.data() + i, s.data() + j, value);
    // from_chars reports a run beyond 64 bits as out of range; the numbers after it then move one
    // place forward.
    if (r.ec == std::errc()) numbers.push_back(value);
    i = j;
  }
  return numbers;
}

std::optional<fs::file_time_type> modified(const fs::path& p) {
  std::error_code ec;
  const auto t = fs::last_write_time(p, ec);
  if (ec) return std::nullopt;
  return t;
}

// /proc/self/exe is the link Linux keeps to the running program; where it cannot be read, the
// candidates derived from it are left out.
std::optional<fs::path> running_exe_dir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

// The inference program's project beside the application's in a development workspace.
fs::path workspace_build(const fs::path& workspace, std::string_view profile) {
  return workspace / "glimmerfold-infer" / "build" / profile / "glimmerfold-infer";
}

}  // namespace

bool development_engines_enabled() {
#ifdef GLIMMERFOLD_DEV_ENGINES
  return true;
#else
  return false;
#endif
}

fs::path realesrgan_engine_dir(const fs::path& data_dir) {
  return data_dir / "engines" / "realesrgan" / kRealesrganRelease;
}

fs::path infer_engine_dir(const fs::path& data_dir, std::string_view version) {
  return data_dir / "engines" / "infer" / fs::path(std::string(version));
}

fs::path default_infer_models_dir(const fs::path& data_dir) {
  return data_dir / "engines" / "infer" / "models";
}

bool has_cutout_model(const fs::path& dir) {
  for (auto name : kModelFiles)
    if (is_file(dir / name)) return true;
  return false;
}

bool infer_model_present(const std::optional<fs::path>& exe, const fs::path& data_dir) {
  if (has_cutout_model(default_infer_models_dir(data_dir))) return true;
  if (exe && exe->has_parent_path()) {
    const fs::path parent = exe->parent_path();
    return has_cutout_model(parent / "models") || has_cutout_model(parent);
  }
  return false;
}

// The folder beside the program is preferred when it holds a model. The default folder is returned
// without looking inside, so a result does not prove that a model is there.
fs::path resolve_cutout_models_dir(const fs::path& exe, const fs::path& data_dir) {
  if (exe.has_parent_path()) {
    fs::path beside = exe.parent_path() / "models";
    if (has_cutout_model(beside)) return beside;
  }
  return default_infer_models_dir(data_dir);
}

std::optional<fs::path> find_realesrgan_exe(const fs::path& dir, int depth) {
  return find_first(dir, depth, kRealesrganNames, false);
}

std::optional<fs::path> find_infer_exe(const fs::path& dir, int depth) {
  if (!is_dir(dir)) return std::nullopt;
  return find_first(dir, depth, kInferNames, true);
}

// Appends to found and keeps walking after a match, since several versions can be installed side
// by side and the caller compares them.
void find_infer_exes(const fs::path& dir, int depth, std::vector<fs::path>& found) {
  if (depth > kEngineSearchDepth || !is_dir(dir)) return;
  std::string error;
  auto listing = work::open_dir_listing(dir, error);
  if (!listing) return;
  while (auto entry = work::next_dir_entry(*listing)) {
    const fs::path& p = entry->path();
    if (is_file(p)) {
      if (named_one_of(p, kInferNames)) found.push_back(p);
      continue;
    }
    if (!is_dir(p)) continue;
    const std::string name = platform::path_display(p.filename());
    if (name == "__MACOSX" || name == "models") continue;
    find_infer_exes(p, depth + 1, found);
  }
}

// Lists are compared number by number from the left, and a list that is the beginning of the other
// is less: 1.2 ranks below 1.2.0, and a build without numbers below one with them. Only equal
// lists go on to the modification time, where a readable time beats an unreadable one.
std::weak_ordering compare_infer_candidates(const fs::path& a, const fs::path& b) {
  const auto va = version_numbers(read_version_marker(a));
  const auto vb = version_numbers(read_version_marker(b));
  if (const auto by_version = va <=> vb; by_version != 0) return by_version;
  const auto ta = modified(a), tb = modified(b);
  if (ta && tb) {
    if (*ta == *tb) return std::weak_ordering::equivalent;
    return *ta < *tb ? std::weak_ordering::less : std::weak_ordering::greater;
  }
  if (ta) return std::weak_ordering::greater;
  if (tb) return std::weak_ordering::less;
  return std::weak_ordering::equivalent;
}

std::optional<fs::path> resolve_realesrgan_exe(const config::AppConfig& settings,
                                               const fs::path& data_dir) {
  // A recorded path that is no longer a file is passed over without an error, so a deleted program
  // falls back to the search.
  if (!settings.realesrgan_cmd_path.empty() && is_file(settings.realesrgan_cmd_path))
    return fs::path(settings.realesrgan_cmd_path);
  const fs::path dir = realesrgan_engine_dir(data_dir);
  if (!is_dir(dir)) return std::nullopt;
  return find_realesrgan_exe(dir, 0);
}

std::optional<fs::path> resolve_infer_exe(const config::AppConfig& settings,
                                          const fs::path& data_dir) {
  if (!settings.infer_cmd_path.empty() && is_file(settings.infer_cmd_path))
    return fs::path(settings.infer_cmd_path);
  std::vector<fs::path> found;
  find_infer_exes(data_dir / "engines" / "infer", 0, found);
  if (found.empty()) return std::nullopt;
  std::size_t best = 0;
  // With >= a later candidate replaces an equal one, so ties go to the last one found.
  for (std::size_t i = 1; i < found.size(); ++i)
    if (compare_infer_candidates(found[i], found[best]) >= 0) best = i;
  return found[best];
}

std::optional<fs::path> infer_dev_candidates() {
  if (!development_engines_enabled()) return std::nullopt;
  std::vector<fs::path> candidates;
  // The variable names the program file itself, not a folder, because the loop at the end accepts
  // files only. An unset, empty or non-UTF-8 value adds no candidate.
  if (const char* src = std::getenv("GLIMMERFOLD_INFER_SRC");
      src && *src && platform::is_valid_utf8(src))
    candidates.emplace_back(src);
#ifdef GLIMMERFOLD_SOURCE_DIR
  const fs::path workspace = fs::path(GLIMMERFOLD_SOURCE_DIR).parent_path();
  candidates.push_back(workspace_build(workspace, "release"));
  candidates.push_back(workspace_build(workspace, "debug"));
#endif
  if (const auto here = running_exe_dir()) {
    candidates.push_back(*here / "glimmerfold-infer");
    // Three levels up from the program's folder: /w/app/build/release gives /w, where the
    // inference project is expected beside app.
    const fs::path workspace = here->parent_path().parent_path().parent_path();
    candidates.push_back(workspace_build(workspace, "release"));
    candidates.push_back(workspace_build(workspace, "debug"));
  }
  // The order of the pushes above is the priority, with release before debug within each
  // workspace.
  for (const auto& c : candidates)
    if (is_file(c)) return c;
  return std::nullopt;
}

}  // namespace glimmerfold::infra::vision
