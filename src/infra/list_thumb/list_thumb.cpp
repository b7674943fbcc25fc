#include "infra/list_thumb/list_thumb.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <set>
#include <utility>

#include "infra/config/data_dir.hpp"
#include "infra/config/format_table.hpp"
#include "infra/processor/image_container.hpp"
#include "infra/processor/judged_read.hpp"
#include "infra/vips/builders.hpp"
#include "infra/vips/run_command.hpp"
#include "log.hpp"
#include "platform/fs.hpp"
#include "platform/local_files.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::list_thumb {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;
constexpr std::uint32_t kSide = 72;

struct FnvHash {
  std::uint64_t value = kFnvOffset;
  void bytes(std::string_view data) {
    for (unsigned char byte : data) {
      value ^= byte;
      value *= kFnvPrime;
    }
  }
  void u64_le(std::uint64_t n) {
    char le[8];
    for (int i = 0; i < 8; ++i) le[i] = static_cast<char>((n >> (8 * i)) & 0xff);
    bytes({le, sizeof le});
  }
};

// Metadata with links followed, or the errno of the failure.
std::expected<struct stat, int> stat_followed(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(errno);
  return st;
}

// The render of one cache name is serialised, so two requests for the same source never write
// the same file at once.
class RenderNames {
 public:
  class Hold {
   public:
    Hold(RenderNames& owner, fs::path name) : owner_(owner), name_(std::move(name)) {}
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() { owner_.release(name_); }

   private:
    RenderNames& owner_;
    fs::path name_;
  };

  // Any preview task: waits while another task renders `name`.
  void acquire(const fs::path& name) {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return !busy_.contains(name); });
    busy_.insert(name);
  }

 private:
  void release(const fs::path& name) {
    {
      std::lock_guard lock(mutex_);
      busy_.erase(name);
    }
    freed_.notify_all();
  }

  std::mutex mutex_;  // guards busy_; taken by preview tasks
  std::condition_variable freed_;
  std::set<fs::path> busy_;
};

RenderNames& render_names() {
  static RenderNames names;
  return names;
}

// Gives the permit back however the request ends.
struct Permit {
  std::counting_semaphore<4>& semaphore;
  explicit Permit(std::counting_semaphore<4>& s) : semaphore(s) { semaphore.acquire(); }
  Permit(const Permit&) = delete;
  Permit& operator=(const Permit&) = delete;
  ~Permit() { semaphore.release(); }
};

// New folders are private, like the rest of the data folder: previews show the user's images.
std::expected<void, std::string> make_folder(const fs::path& dir) {
  if (auto made = platform::create_private_directory(dir); !made)
    return std::unexpected(platform::os_error_text(made.error()));
  return {};
}

// Removes a render's leftovers however the render ends.
struct RemoveOnExit {
  std::vector<fs::path> paths;
  explicit RemoveOnExit(std::vector<fs::path> p) : paths(std::move(p)) {}
  RemoveOnExit(const RemoveOnExit&) = delete;
  RemoveOnExit& operator=(const RemoveOnExit&) = delete;
  ~RemoveOnExit() {
    std::error_code ignored;
    for (const auto& path : paths) fs::remove(path, ignored);
  }
};

// A sibling of `cache` whose name ends in `suffix` in place of ".png".
fs::path beside(const fs::path& cache, std::string_view suffix) {
  return cache.parent_path() / (cache.stem().string() + std::string(suffix));
}

// The preview's vips command line for the file it reads.
std::vector<std::string> thumbnail_args(const fs::path& read, const fs::path& cache) {
  const config::SizeSpec size{.width = kSide, .height = kSide, .strategy = 0};
  return vips::build_thumbnail_args(read, cache, size, false, {})
      .value_or(std::vector<std::string>{});
}

}  // namespace

std::uint64_t list_thumbnail_hash(std::string_view path_text, std::uint64_t size,
                                  std::uint64_t mtime_seconds) {
  FnvHash hash;
  hash.u64_le(path_text.size());
  hash.bytes(path_text);
  hash.u64_le(size);
  hash.u64_le(mtime_seconds);
  return hash.value;
}

std::expected<fs::path, std::string> list_thumbnail_cache_name(const fs::path& cache_dir,
                                                               std::string_view source) {
  const auto st = stat_followed(fs::path(source));
  if (!st) return std::unexpected(platform::os_error_text(st.error()));
  const auto mtime = st->st_mtim.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(st->st_mtim.tv_sec);
  const auto hash = list_thumbnail_hash(source, static_cast<std::uint64_t>(st->st_size), mtime);
  return cache_dir / fmt::format("{}{:016x}.jpg", kCachePrefix, hash);
}

bool list_thumbnail_ready(const fs::path& path) {
  const auto st = stat_followed(path);
  return st && S_ISREG(st->st_mode) && st->st_size != 0;
}

std::optional<std::string> extension_of(std::string_view path_text) {
  const auto slash = path_text.find_last_of('/');
  const std::string_view name =
      slash == std::string_view::npos ? path_text : path_text.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view ext = name.substr(dot + 1);
  if (!platform::is_valid_utf8(ext)) return std::nullopt;
  return std::string(ext);
}

bool has_pdf_extension(std::string_view path_text) {
  const auto ext = extension_of(path_text);
  return ext && platform::ascii_lower(*ext) == "pdf";
}

ThumbnailPlan plan_list_thumbnail(const fs::path& cache_dir, std::string_view source) {
  if (has_pdf_extension(source)) return plan::Skip{};
  const auto st = stat_followed(fs::path(source));
  if (!st) {
    // The file or a folder on its way is missing: no preview, no error.
    if (st.error() == ENOENT || st.error() == ENOTDIR) return plan::Skip{};
    return plan::Error{platform::os_error_text(st.error())};
  }
  // A folder, a FIFO or a device named like a photo: vips would wait on a FIFO for ever, or read
  // a device without end.
  if (!S_ISREG(st->st_mode)) return plan::Skip{};
  auto cache = list_thumbnail_cache_name(cache_dir, source);
  if (!cache) return plan::Error{std::move(cache.error())};
  if (list_thumbnail_ready(*cache)) return plan::Cached{*std::move(cache)};
  // Only a picture the program reads is rendered, judged by its bytes (read without waiting, and
  // only from a regular file), not by its name.
  const auto head = platform::read_file_head(fs::path(source), platform::LastLink::follow,
                                             processor::kSniffBytes);
  if (!head) return plan::Skip{};
  const auto container = processor::sniff(head->head);
  if (!processor::judged_loader(container)) return plan::Skip{};
  return plan::Render{*cache, thumbnail_args(fs::path(source), *cache), container};
}

std::counting_semaphore<4>& list_thumbnail_semaphore() {
  static std::counting_semaphore<4> semaphore(4);
  return semaphore;
}

namespace {

// Runs one render's vips command line like vips::run_vips_command, but killed at the time limit
// or when `stop` is asked (the program ends): a source that never ends (swapped for a FIFO since
// it was checked) must hold neither a permit nor the program's end.
std::expected<void, std::string> run_render(const fs::path& vips_path,
                                            const std::vector<std::string>& args,
                                            std::stop_token stop,
                                            std::optional<fs::path> input = std::nullopt) {
  const std::string operation = args.empty() ? std::string() : args.front();
  auto result = platform::run_process({.program = vips_path,
                                       .args = args,
                                       .env = {{"VIPS_CONCURRENCY", "1"}},
                                       .standard_input = std::move(input),
                                       .time_limit = kRenderTimeLimit,
                                       .stop = std::move(stop),
                                       .memory_limit = platform::tool_memory_limit()});
  if (!result) return std::unexpected(result.error().message);
  const std::string err = platform::utf8_lossy(result->err);
  if (result->succeeded()) {
    // A preview made from a broken read is none.
    if (auto damage = vips::damaged_read_warning(err))
      return std::unexpected(fmt::format("the file is damaged: {} (vips {})", *damage, operation));
    return {};
  }
  const std::string detail = vips::tool_error_detail(err);
  if (result->timed_out || result->cancelled || detail.empty())
    return std::unexpected(fmt::format("vips {} failed: exit status {}", operation,
                                       platform::exit_status_text(*result)));
  return std::unexpected(fmt::format("{} (vips {} failed)", detail, operation));
}

// What a render needs before it starts: the vips to run (none: nothing can be rendered, which
// is no error) and the preview folder, made when missing.
struct RenderSetup {
  fs::path vips;
  fs::path cache_dir;
};

std::expected<std::optional<RenderSetup>, std::string> render_setup(
    Guarded<config::AppConfig>& live, const vips::VipsLocations& where) {
  auto settings = live.with([](config::AppConfig& s) { return s; });
  if (!settings) return std::unexpected(std::move(settings.error()));
  auto vips_path = vips::resolve_vips(*settings, where);
  if (!vips_path) return std::nullopt;
  auto data = config::data_dir();
  if (!data) return std::unexpected(config::config_error_to_string(std::move(data.error())));
  fs::path cache_dir = list_thumbnail_folder(*data);
  if (auto made = make_folder(cache_dir); !made) return std::unexpected(std::move(made.error()));
  return RenderSetup{std::move(*vips_path), std::move(cache_dir)};
}

}  // namespace

std::expected<std::optional<std::string>, std::string> generate_list_thumbnail(
    Guarded<config::AppConfig>& live, const vips::VipsLocations& where, std::string_view source,
    std::stop_token stop) {
  using Answer = std::expected<std::optional<std::string>, std::string>;
  if (has_pdf_extension(source)) return std::nullopt;
  auto setup = render_setup(live, where);
  if (!setup) return std::unexpected(std::move(setup.error()));
  if (!*setup) return std::nullopt;
  const fs::path& vips_path = (*setup)->vips;
  const fs::path& cache_dir = (*setup)->cache_dir;

  // Cached and skipped previews are answered before waiting for a permit.
  const auto settle = [](const ThumbnailPlan& p) -> std::optional<Answer> {
    if (std::holds_alternative<plan::Skip>(p)) return Answer(std::nullopt);
    if (const auto* error = std::get_if<plan::Error>(&p))
      return Answer(std::unexpected(error->text));
    if (const auto* cached = std::get_if<plan::Cached>(&p))
      return Answer(platform::path_display(cached->cache));
    return std::nullopt;
  };
  if (auto answer = settle(plan_list_thumbnail(cache_dir, source))) return *answer;

  Permit permit(list_thumbnail_semaphore());
  // The program is ending: the renders it stopped gave their permits to requests like this one.
  if (stop.stop_requested()) return std::nullopt;
  // Another request may have finished this preview while this one waited.
  auto planned = plan_list_thumbnail(cache_dir, source);
  if (auto answer = settle(planned)) return *answer;
  auto render = std::get<plan::Render>(std::move(planned));
  render_names().acquire(render.cache);
  RenderNames::Hold hold(render_names(), render.cache);
  const std::string shown = platform::path_display(render.cache);
  if (list_thumbnail_ready(render.cache)) return shown;
  if (auto made = make_folder(render.cache.parent_path()); !made)
    return std::unexpected(std::move(made.error()));
  const auto failed = [&](const std::string& why) -> Answer {
    std::error_code ignored;
    fs::remove(render.cache, ignored);
    log::get(kLogTarget)->warn("list thumb failed for {}: {}", platform::utf8_lossy(source), why);
    return std::nullopt;
  };
  // An SVG is drawn from its bytes alone, with no folder whose files it could draw in: read
  // from standard input by librsvg at the preview's scale when vips takes it for an SVG there
  // (no other loader of a source without a name can), else from its rendering by librsvg.
  if (render.container == processor::formats::svg) {
    auto from_bytes = render.args;
    from_bytes[0] = "thumbnail_source";
    from_bytes[1] = "[descriptor=0]";
    if (run_render(vips_path, from_bytes, stop, fs::path(source)) &&
        list_thumbnail_ready(render.cache))
      return shown;
    if (stop.stop_requested()) return failed("cancelled");
  }
  const auto read = processor::judged_read(vips_path, fs::path(source), render.container,
                                           beside(render.cache, ".read"),
                                           {.stop = stop, .time_limit = kRenderTimeLimit});
  if (!read) return failed(read.error());
  RemoveOnExit read_copy(*read == fs::path(source) ? std::vector<fs::path>{}
                                                   : std::vector<fs::path>{*read});
  if (*read != fs::path(source)) render.args = thumbnail_args(*read, render.cache);
  if (auto ran = run_render(vips_path, render.args, stop); !ran) return failed(ran.error());
  if (list_thumbnail_ready(render.cache)) return shown;
  return std::nullopt;
}

bool web_view_draws_faithfully(std::string_view extension, const processor::PixelFacts& facts) {
  return config::web_view_decodes(extension) && !facts.profile && !facts.cmyk &&
         !facts.linear_float;
}

std::expected<fs::path, std::string> compare_preview_cache_name(const fs::path& cache_dir,
                                                                std::string_view source) {
  auto name = list_thumbnail_cache_name(cache_dir, source);
  if (!name) return name;
  return cache_dir / (name->stem().string() + "_compare.png");
}

std::vector<vips::Args> compare_preview_commands(const processor::PixelFacts& facts,
                                                 const fs::path& source, const fs::path& work,
                                                 const fs::path& out) {
  // Fast to write: the file lives only as long as the sweep lets it.
  const std::string png = out.string() + "[compression=1]";
  std::vector<vips::Args> commands;
  fs::path upright_from = source;
  if (facts.profile || facts.cmyk) {
    // The same transform as the job's colour step, so that the halves differ only by encoding.
    commands.push_back(vips::build_icc_srgb_args(source, work, 8, false));
    upright_from = work;
  } else if (facts.linear_float) {
    commands.push_back(vips::build_colourspace_args(source, work, "srgb"));
    upright_from = work;
  }
  // The web view turns a photo by its orientation tag; the stand-in is turned the same way.
  commands.push_back({"autorot", upright_from.string(), png});
  return commands;
}

std::expected<std::optional<std::string>, std::string> generate_compare_preview(
    Guarded<config::AppConfig>& live, const vips::VipsLocations& where, std::string_view source) {
  const fs::path file(source);
  const std::string extension = extension_of(source).value_or("");
  // A PDF is never compared, and the web view draws an SVG itself.
  if (has_pdf_extension(source) || platform::ascii_lower(extension) == "svg") return std::nullopt;
  if (!list_thumbnail_ready(file)) return std::nullopt;
  // Only a picture the program reads is rendered, judged by its bytes as the job judges them.
  const auto head =
      platform::read_file_head(file, platform::LastLink::follow, processor::kSniffBytes);
  if (!head) return std::nullopt;
  const auto container = processor::sniff(head->head);
  if (!processor::judged_loader(container)) return std::nullopt;
  auto setup = render_setup(live, where);
  if (!setup) return std::unexpected(std::move(setup.error()));
  if (!*setup) return std::nullopt;
  const fs::path& vips_path = (*setup)->vips;
  const fs::path& cache_dir = (*setup)->cache_dir;
  auto cache = compare_preview_cache_name(cache_dir, source);
  if (!cache) return std::unexpected(std::move(cache.error()));
  const std::string shown = platform::path_display(*cache);
  if (list_thumbnail_ready(*cache)) return shown;

  Permit permit(list_thumbnail_semaphore());
  render_names().acquire(*cache);
  RenderNames::Hold hold(render_names(), *cache);
  // Another request may have rendered it while this one waited.
  if (list_thumbnail_ready(*cache)) return shown;
  const auto failed = [&](const std::string& why) -> std::optional<std::string> {
    log::get(kLogTarget)
        ->warn("compare preview failed for {}: {}", platform::utf8_lossy(source), why);
    return std::nullopt;
  };
  const auto read = processor::judged_read(vips_path, file, container, beside(*cache, ".read"),
                                           {.time_limit = kRenderTimeLimit});
  if (!read) return failed(read.error());
  RemoveOnExit read_copy(*read == file ? std::vector<fs::path>{} : std::vector<fs::path>{*read});
  const auto facts = processor::read_pixel_facts(vips_path, *read, {});
  if (web_view_draws_faithfully(extension, facts)) return std::nullopt;
  // Rendered under another name and renamed when whole, so that a render cut short is never
  // served as the picture.
  const fs::path part = beside(*cache, ".part.png");
  const fs::path work = beside(*cache, ".v");
  RemoveOnExit leftovers({part, work});
  for (const auto& args : compare_preview_commands(facts, *read, work, part)) {
    if (auto ran = vips::run_vips_command(vips_path, args, part, 0); !ran)
      return failed(ran.error());
  }
  std::error_code renamed;
  fs::rename(part, *cache, renamed);
  if (renamed || !list_thumbnail_ready(*cache))
    return failed(renamed ? renamed.message() : std::string("the render wrote nothing"));
  return shown;
}

}  // namespace glimmerfold::infra::list_thumb
