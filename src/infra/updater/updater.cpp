/*
 * Finds, downloads and installs a newer release of the program. Updater::check fetches the
 * manifest, compares versions, checks the release signature and stores the manifest in offers_
 * under a new rid; download_and_install takes that rid, so a check has to come first. The download
 * goes to a private temporary folder, is verified there, and is then copied beside the program and
 * renamed over it. mutex_ guards offers_ and next_rid_ and is not held during network or disk
 * work. offer_json and event_json shape the results as JSON.
 */
#include "infra/updater/updater.hpp"

#include <fcntl.h>
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <ranges>
#include <string_view>
#include <utility>
#include <vector>

#include "infra/signature/minisign.hpp"
#include "log.hpp"
#include "platform/http_client.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"

namespace glimmerfold::infra::updater {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

constexpr std::string_view kTarget = "glimmerfold_lib::infra::updater";
constexpr const char* kDpkgQuery = "/usr/bin/dpkg-query";
// The name a release's signature gives the program (its trusted comment, with the version).
constexpr std::string_view kReleaseProgram = "glimmerfold";

std::string errno_text() {
  return platform::os_error_text(errno);
}

// Closes a descriptor once.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }
  int get() const { return fd_; }
  // Returns the result of ::close, so that a caller can catch a write error reported only then; a
  // second call, or one on an empty Fd, gives 0. The descriptor is forgotten even when the close
  // fails, so the destructor cannot close a number that may since belong to another file.
  int close() {
    const int rc = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// The private download folder; removed with whatever it holds when the attempt ends.
class TempFolder {
 public:
  static std::expected<TempFolder, std::string> make(const fs::path& root) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // The start-up sweep knows this name and leaves today's folder to a running update.
    std::string pattern = (root / fmt::format("Glimmerfold-updater-{:%Y%m%d}-XXXXXX", local));
    if (!::mkdtemp(pattern.data()))
      return std::unexpected(
          fmt::format("the update's temporary folder could not be made in {}: {}", root.string(),
                      errno_text()));
    return TempFolder(pattern);
  }
  // The moved-from object is left with an empty path, which its destructor takes as nothing to
  // remove; without that, returning the folder through std::expected would delete it.
  TempFolder(TempFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TempFolder& operator=(TempFolder&&) = delete;
  ~TempFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
    if (ec)
      log::get(kTarget)->warn("failed to remove {}: {}", path_.string(),
                              platform::os_error_text(ec));
  }
  const fs::path& path() const { return path_; }

 private:
  explicit TempFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

// A write may take fewer bytes than asked or be interrupted by a signal; the loop carries on from
// the first unwritten byte in both cases.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The folders that a merged /usr makes one: the package database may know a file under
// either name (/bin/true is /usr/bin/true).
constexpr std::pair<std::string_view, std::string_view> kMergedUsr[] = {
    {"/bin/", "/usr/bin/"},     {"/sbin/", "/usr/sbin/"},   {"/lib/", "/usr/lib/"},
    {"/lib32/", "/usr/lib32/"}, {"/lib64/", "/usr/lib64/"}, {"/libx32/", "/usr/libx32/"}};

// Every name the program file is known by: as started, resolved, and the merged-/usr alias of
// each. Any of them may be the one a package recorded.
std::vector<fs::path> names_of_program(const fs::path& started, const fs::path& resolved) {
  std::vector<fs::path> names;
  const auto add = [&](fs::path name) {
    if (std::find(names.begin(), names.end(), name) == names.end())
      names.push_back(std::move(name));
  };
  std::error_code ec;
  // Started as /bin/app and resolved to /usr/bin/app, the first name adds itself and /usr/bin/app
  // and the second adds nothing new, so the list holds those two. The started name is only
  // normalised as text, which keeps links in it unresolved. A failed fs::absolute gives an empty
  // path, which is skipped.
  for (const fs::path& name : {fs::absolute(started, ec).lexically_normal(), resolved}) {
    if (name.empty()) continue;
    add(name);
    const std::string text = name.string();
    for (const auto& [root, usr] : kMergedUsr) {
      if (text.starts_with(root)) add(std::string(usr) + text.substr(root.size()));
      if (text.starts_with(usr)) add(std::string(root) + text.substr(usr.size()));
    }
  }
  return names;
}

struct InstallTarget {
  fs::path file;
  mode_t mode = 0755;
};

// Where an update goes, or why it cannot go there.
std::expected<InstallTarget, std::string> install_target(const fs::path& program,
                                                         const PackageQuery& package_of) {
  std::error_code ec;
  // Symbolic links are resolved first, so that the update replaces the real file and not a link
  // that points to it.
  const fs::path file = fs::canonical(program, ec);
  if (ec)
    return std::unexpected(fmt::format("the program file {} cannot be found: {}", program.string(),
                                       platform::os_error_text(ec)));
  struct ::stat info {};
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return std::unexpected(fmt::format(
        "the program file {} cannot be replaced: it is not a regular file", file.string()));
  // An unset package_of skips this check; otherwise a claim on a single name is enough to refuse.
  if (package_of)
    for (const auto& name : names_of_program(program, file))
      if (auto claim = package_of(name))
        return std::unexpected(fmt::format(
            "the program file {} {} the package {}; update it through the system's package "
            "manager",
            file.string(), claim->diverted ? "is diverted by" : "belongs to", claim->package));
  const fs::path folder = file.parent_path();
  struct ::statvfs volume {};
  if (::statvfs(folder.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY))
    return std::unexpected(
        fmt::format("the program file {} cannot be replaced: {} is on a read-only file system",
                    file.string(), folder.string()));
  // The folder's permission counts, not the file's, because the update creates a file there and
  // renames it over the program. AT_EACCESS asks for the effective user, under whom those calls
  // run.
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return std::unexpected(
        fmt::format("the program file {} cannot be replaced: {} is not writable ({})",
                    file.string(), folder.string(), errno_text()));
  // The mask keeps the permission, set-ID and sticky bits and drops the file type. With the
  // owner's execute bit added below, 0644 becomes 0744.
  InstallTarget target{file, static_cast<mode_t>(info.st_mode & 07777)};
  // The new file must run whatever the old one's bits were.
  target.mode |= S_IXUSR;
  return target;
}

// Copies the verified `source` beside `target` and renames it over `target`: until the rename
// the old file stays whole, after it the new one is there whole.
std::expected<void, std::string> replace_program(const fs::path& source,
                                                 const InstallTarget& target) {
  // Reads errno, so it has to run before cleanup, whose unlink could overwrite the value.
  const auto failed = [&](std::string_view what) {
    return std::unexpected(fmt::format("the program file {} could not be replaced: {} {}",
                                       target.file.string(), what, errno_text()));
  };
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return failed("reading the download:");
  // Formatted rather than `"." + <temporary string>`: inserting at a temporary's front is what
  // GCC 12 at -O3 misreports as an overlapping copy (-Wrestrict).
  std::string temp =
      target.file.parent_path() / fmt::format(".{}.update-XXXXXX", target.file.filename().string());
  // The new file is made in the target's own folder because rename cannot cross file systems.
  // mkostemp fills in the X characters with a name not yet taken and creates the file for its
  // owner alone; fchmod below gives it the final mode.
  Fd out(::mkostemp(temp.data(), O_CLOEXEC));
  if (out.get() < 0) return failed("creating the new file:");
  bool written = false;
  const auto cleanup = [&] {
    if (!written) ::unlink(temp.c_str());
  };
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      auto error = failed("reading the download:");
      cleanup();
      return error;
    }
    if (n == 0) break;
    if (!write_all(out.get(), buffer, static_cast<std::size_t>(n))) {
      auto error = failed("writing the new file:");
      cleanup();
      return error;
    }
  }
  // Mode and data are flushed before the rename can show the file under the program's name, so
  // that a crash just after it does not leave a truncated program. A close error counts as a
  // failure too.
  if (::fchmod(out.get(), target.mode) != 0 || ::fsync(out.get()) != 0 || out.close() != 0) {
    auto error = failed("finishing the new file:");
    cleanup();
    return error;
  }
  // The rename changes only the folder entry, so a process still running the old program keeps its
  // old file; opening that file for writing instead would fail with ETXTBSY.
  if (::rename(temp.c_str(), target.file.c_str()) != 0) {
    auto error = failed("renaming the new file over it:");
    cleanup();
    return error;
  }
  written = true;
  // The rename itself must reach the disk before the update counts as installed.
  Fd folder(::open(target.file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The new program is already in place here, so a failed flush is not reported as a failed
  // update.
  if (folder.get() >= 0) (void)::fsync(folder.get());
  return {};
}

}  // namespace

// Scans the lines of a dpkg-query -S answer for those about exactly `file`. An owning package is
// returned at once; the first diversion is set aside and returned only if no owner turns up.
// "diversion by foo from: /usr/bin/app" gives foo as the diverter, and "a, b: /usr/bin/app" gives
// "a, b" as the owners.
std::optional<PackageClaim> dpkg_claim_in(std::string_view answer, const fs::path& file) {
  std::optional<PackageClaim> diverter;
  while (!answer.empty()) {
    const auto end = answer.find('\n');
    const std::string_view line = answer.substr(0, end);
    answer = end == std::string_view::npos ? std::string_view() : answer.substr(end + 1);
    // A package name holds no ": " and no space, so the first ": " ends what names the claim.
    const auto colon = line.find(": ");
    // dpkg-query -S takes patterns, so its answer may hold other paths; only an exact match
    // counts.
    if (colon == std::string_view::npos || line.substr(colon + 2) != file.string()) continue;
    std::string_view head = line.substr(0, colon);
    constexpr std::string_view kDiversionBy = "diversion by ";
    if (head.starts_with(kDiversionBy)) {
      head.remove_prefix(kDiversionBy.size());
      const auto space = head.find(' ');
      const auto direction = space == std::string_view::npos ? "" : head.substr(space + 1);
      if (!diverter && (direction == "from" || direction == "to"))
        diverter = PackageClaim{std::string(head.substr(0, space)), true};
      continue;
    }
    // Owners are "package" or "package, package"; any other text (a local diversion, a line
    // of another kind) names no package.
    bool names_packages = true;
    for (const auto part : std::views::split(head, std::string_view(", "))) {
      const std::string_view name(part.begin(), part.end());
      // One empty part, or one with a space, rules out the whole line: "local diversion from" is a
      // single part with spaces, so it names no package.
      names_packages = names_packages && !name.empty() && name.find(' ') == std::string_view::npos;
    }
    if (names_packages) return PackageClaim{std::string(head), false};
  }
  return diverter;
}

std::optional<PackageClaim> dpkg_package_of(const fs::path& file) {
  std::error_code ec;
  // A system without dpkg-query gets the same answer as an unowned file: no claim. The query also
  // exits with an error when no package knows the file, so the failure below is an ordinary
  // result.
  if (!fs::exists(kDpkgQuery, ec)) return std::nullopt;
  // The C locale: the diversion lines are read by their English words.
  auto result = platform::run_process({.program = kDpkgQuery,
                                       .args = {"-S", file.string()},
                                       .env = {{"LC_ALL", "C"}},
                                       .time_limit = std::chrono::seconds(20)});
  if (!result || !result->succeeded()) return std::nullopt;
  return dpkg_claim_in(result->out, file);
}

ordered_json offer_json(const UpdateOffer& offer) {
  ordered_json j;
  j["rid"] = offer.rid;
  j["currentVersion"] = offer.current_version;
  j["version"] = offer.version;
  j["date"] = offer.date.empty() ? ordered_json(nullptr) : ordered_json(offer.date);
  j["body"] = offer.body;
  j["rawJson"] = offer.raw;
  return j;
}

// Started carries the announced length, or null when there is none. Progress carries the size of
// one chunk, not a running total, so the receiver has to add them up. Finished has no data.
ordered_json event_json(const DownloadEvent& event) {
  switch (event.kind) {
    case DownloadEvent::Kind::started:
      return {{"event", "Started"},
              {"data",
               {{"contentLength", event.content_length ? ordered_json(*event.content_length)
                                                       : ordered_json(nullptr)}}}};
    case DownloadEvent::Kind::progress:
      return {{"event", "Progress"}, {"data", {{"chunkLength", event.chunk_length}}}};
    case DownloadEvent::Kind::finished:
      break;
  }
  return {{"event", "Finished"}};
}

Updater::Updater(UpdaterConfig config) : config_(std::move(config)) {}

std::expected<void, std::string> Updater::allowed_url(std::string_view url) const {
  if (platform::is_fetchable_address(url, config_.allow_loopback_http)) return {};
  return std::unexpected(fmt::format("the update address {} is not an https address", url));
}

std::expected<std::optional<UpdateOffer>, std::string> Updater::check(std::stop_token stop) {
  if (!configured()) return std::unexpected(std::string(kNotConfigured));
  // The key and the running version are tested before the network is used, so a wrong build
  // setting shows up as its own error.
  auto key = signature::parse_public_key(config_.pubkey);
  if (!key) return std::unexpected(fmt::format("the built-in update key is {}", key.error()));
  const auto current = parse_version(config_.current_version);
  if (!current)
    return std::unexpected(
        fmt::format("the running version {} is not a version", config_.current_version));
  if (auto ok = allowed_url(config_.endpoint); !ok) return std::unexpected(ok.error());

  platform::HttpRequest request;
  request.url = config_.endpoint;
  request.timeout = config_.check_timeout;
  auto response = platform::http_send(request, std::move(stop));
  if (!response)
    return std::unexpected(
        fmt::format("the update manifest could not be fetched: {}", response.error()));
  if (response->status != 200)
    return std::unexpected(fmt::format("the update manifest could not be fetched: {}",
                                       platform::status_text(response->status)));
  auto manifest = parse_manifest(response->body, config_.platform);
  if (!manifest) return std::unexpected(manifest.error());
  // An equal or older version is a success with no offer, not an error, so an older manifest does
  // not lead to a downgrade.
  if (!(manifest->version > *current)) {
    log::get(kTarget)->info("no update: the manifest's version {} is not newer than {}",
                            manifest->version_text, config_.current_version);
    return std::nullopt;
  }
  // The manifest chooses this address, so it must pass the same rule as the endpoint.
  // download_and_install relies on this test and does not repeat it.
  if (auto ok = allowed_url(manifest->url); !ok) return std::unexpected(ok.error());
  if (auto signature = signature::check_release_signature(*key, manifest->signature,
                                                          kReleaseProgram, manifest->version_text);
      !signature)
    return std::unexpected(
        fmt::format("the update {} is refused: {}", manifest->version_text, signature.error()));

  UpdateOffer offer{.current_version = config_.current_version,
                    .version = manifest->version_text,
                    .date = manifest->pub_date,
                    .body = manifest->notes,
                    .raw = manifest->raw};
  // Numbering and storing share one lock, so that two checks at once get different ids. The
  // offer's strings were copied above, which leaves the manifest free to be moved.
  std::lock_guard lock(mutex_);
  offer.rid = next_rid_++;
  offers_.emplace(offer.rid, std::move(*manifest));
  return offer;
}

std::expected<void, std::string> Updater::download_and_install(
    std::uint64_t rid, const std::function<void(const DownloadEvent&)>& on_event,
    std::stop_token stop) {
  auto logger = log::get(kTarget);
  // A copy is taken so that the lock need not be held through the download and another call cannot
  // erase the entry while it is in use.
  std::optional<Manifest> found;
  {
    std::lock_guard lock(mutex_);
    if (auto it = offers_.find(rid); it != offers_.end()) found = it->second;
  }
  if (!found)
    return std::unexpected(
        fmt::format("no update is known under id {}; check for updates first", rid));
  const Manifest& manifest = *found;
  auto key = signature::parse_public_key(config_.pubkey);
  if (!key) return std::unexpected(fmt::format("the built-in update key is {}", key.error()));
  // check did not keep the result of this call, and verify_file needs it below.
  auto signature = signature::check_release_signature(*key, manifest.signature, kReleaseProgram,
                                                      manifest.version_text);
  if (!signature)
    return std::unexpected(
        fmt::format("the update {} is refused: {}", manifest.version_text, signature.error()));
  // Refused before a byte is fetched: where the program cannot be replaced, nothing is.
  auto target = install_target(config_.program, config_.package_of);
  if (!target) return std::unexpected(target.error());

  auto folder = TempFolder::make(config_.temp_root);
  if (!folder) return std::unexpected(folder.error());
  const fs::path download = folder->path() / "download";
  Fd file(::open(download.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (file.get() < 0)
    return std::unexpected(fmt::format("the update could not be saved in {}: {}",
                                       folder->path().string(), errno_text()));

  // The callbacks return false to refuse the transfer and note the reason here, to be read once
  // http_send has returned.
  long status = 0;
  std::optional<std::uint64_t> length;
  std::uint64_t received = 0;
  std::string write_error;
  bool too_large = false;
  platform::HttpRequest request;
  request.url = manifest.url;
  request.stall_timeout = config_.stall_timeout;
  request.on_response = [&](long code, std::optional<std::uint64_t> content_length) {
    status = code;
    if (code != 200) return false;
    length = content_length;
    if (length && *length > config_.max_download_bytes) {
      too_large = true;
      return false;
    }
    on_event({.kind = DownloadEvent::Kind::started, .content_length = length});
    return true;
  };
  request.on_body = [&](std::string_view chunk) {
    // Counts bytes as they arrive, because the server may announce no length or send more than it
    // announced. The chunk that crosses the limit is not written; a file of exactly
    // max_download_bytes is still accepted.
    received += chunk.size();
    if (received > config_.max_download_bytes) {
      too_large = true;
      return false;
    }
    if (!write_all(file.get(), chunk.data(), chunk.size())) {
      write_error = errno_text();
      return false;
    }
    on_event({.kind = DownloadEvent::Kind::progress, .chunk_length = chunk.size()});
    return true;
  };
  auto response = platform::http_send(request, std::move(stop));
  const auto refused = [&](std::string why) {
    logger->warn("update {} not installed: {}", manifest.version_text, why);
    return std::unexpected(std::move(why));
  };
  // The reasons noted by the callbacks are tested before the general response error, so that the
  // message names the actual cause. A status still at 0 means on_response did not run, and the
  // cause is left to the response error below.
  if (status != 0 && status != 200)
    return refused(
        fmt::format("the update could not be downloaded: {}", platform::status_text(status)));
  if (!write_error.empty())
    return refused(fmt::format("the update could not be saved: {}", write_error));
  if (too_large)
    return refused(fmt::format("the update is larger than {} bytes", config_.max_download_bytes));
  if (!response) return refused(fmt::format("the update download failed: {}", response.error()));
  // This applies only when a length was announced; otherwise a cut-off file is left for
  // verify_file to refuse.
  if (length && received != *length)
    return refused(
        fmt::format("the update download ended after {} of {} bytes", received, *length));
  if (received == 0) return refused("the update download was empty");
  if (::fsync(file.get()) != 0 || file.close() != 0)
    return refused(fmt::format("the update could not be saved: {}", errno_text()));
  on_event({.kind = DownloadEvent::Kind::finished});

  // The program file is untouched up to here, and replace_program may run only after this
  // succeeds. On a refusal the return destroys `folder`, which removes the download.
  if (auto verified = signature::verify_file(download, *signature, *key); !verified)
    return refused(
        fmt::format("the update {} is refused: {}", manifest.version_text, verified.error()));
  if (auto replaced = replace_program(download, *target); !replaced)
    return refused(replaced.error());
  {
    // The offer is dropped only after a successful install, so a failed attempt can be repeated
    // with the same rid.
    std::lock_guard lock(mutex_);
    offers_.erase(rid);
  }
  logger->info("update {} installed over {}", manifest.version_text, target->file.string());
  return {};
}

}  // namespace glimmerfold::infra::updater
