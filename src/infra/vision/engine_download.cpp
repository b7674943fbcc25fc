/*
 * Downloads an engine's file and accepts it only when its SHA-256 equals the expected one; files
 * already on disk can be checked in the same way. During a download each chunk goes to the digest,
 * then to the file, then into a progress event, so the digest is ready when the transfer ends and
 * the file need not be read again. System errors are returned as text, and Fd closes the file on
 * every path.
 */
#include "infra/vision/engine_download.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>

#include "infra/json/record_value.hpp"
#include "infra/vision/engine_http.hpp"
#include "platform/os_error.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::vision {
namespace {

namespace fs = std::filesystem;

struct DigestDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// A running SHA-256 computation.
class Sha256 {
 public:
  // A null context is the one sign of failure. The constructor and update() drop the context when
  // a step fails, later updates then do nothing, and hex() returns an empty text, so a caller may
  // feed all its data and test once at the end.
  Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) ctx_.reset();
  }
  bool ok() const { return ctx_ != nullptr; }
  void update(std::string_view bytes) {
    if (ctx_ && EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()) != 1) ctx_.reset();
  }
  // Empty when the computation failed.
  std::string hex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    // This ends the computation: neither update() nor hex() may be used on the object afterwards.
    if (!ctx_ || EVP_DigestFinal_ex(ctx_.get(), digest.data(), &size) != 1) return {};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    // The high half of each byte comes first, so 0xAF gives "af", and the 32 bytes give 64 digits.
    for (unsigned int i = 0; i < size; ++i) {
      out.push_back(kDigits[digest[i] >> 4]);
      out.push_back(kDigits[digest[i] & 0xF]);
    }
    return out;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, DigestDeleter> ctx_;
};

// Owns one file descriptor, with a negative number for none. It cannot be copied, since two owners
// would close the same number twice, and by then it may belong to another file.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

std::string mismatch(std::string_view expected, std::string_view computed) {
  return fmt::format("checksum mismatch: expected {}, got {}", expected, computed);
}

constexpr std::string_view kDigestFailed = "the SHA-256 computation failed";

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  Sha256 digest;
  digest.update(bytes);
  return digest.hex();
}

bool digest_matches(std::string_view computed, std::string_view expected) {
  return platform::ascii_iequals(computed, expected);
}

bool digest_is_placeholder(std::string_view expected) {
  // Only the beginning is compared, so whatever follows the placeholder makes no difference.
  return expected.starts_with(kPlaceholderDigest);
}

std::expected<void, std::string> download_engine_file(
    platform::EventSink& events, const EngineSources& sources, std::string_view engine_id,
    std::string_view url, const fs::path& destination, std::string_view expected_sha256) {
  // An unpinned digest would accept any bytes, and the file is a program that will run.
  if (digest_is_placeholder(expected_sha256))
    return std::unexpected(std::string("engine checksum is not pinned for this platform"));
  // Tested before the request, so that a failure here costs no download and leaves an existing
  // file alone.
  Sha256 digest;
  if (!digest.ok()) return std::unexpected(std::string(kDigestFailed));

  // The callbacks below write to these locals by reference. The status stays 0 until an answer
  // arrives.
  long status = 0;
  std::optional<std::uint64_t> total;
  std::uint64_t received = 0;
  std::optional<std::string> failure;  // ours, which the client reports as "stopped"
  Fd file;
  auto response = engine_get(
      sources,
      {.url = std::string(url),
       .timeout = sources.download_timeout,
       .on_response =
           [&](long code, std::optional<std::uint64_t> length) {
             status = code;
             if (code < 200 || code > 299) return false;
             total = length;
             // Only now is the destination made: a refused answer writes nothing.
             std::error_code ec;
             if (destination.has_parent_path())
               fs::create_directories(destination.parent_path(), ec);
             if (ec) {
               failure = platform::os_error_text(ec);
               return false;
             }
             // An older file is emptied, not replaced. O_NOFOLLOW makes the call fail when the
             // last part of the path is a symbolic link, and O_CLOEXEC keeps the descriptor out of
             // programs started meanwhile.
             file.reset(::open(destination.c_str(),
                               O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
             if (file.get() < 0) {
               failure = platform::os_error_text(errno);
               return false;
             }
             return true;
           },
       .on_body =
           [&](std::string_view chunk) {
             digest.update(chunk);
             std::string_view rest = chunk;
             // One write may take only part of the data: if 10000 of 16384 bytes are taken, the
             // next turn offers the other 6384.
             while (!rest.empty()) {
               const ssize_t n = ::write(file.get(), rest.data(), rest.size());
               // A signal came before anything was written, so the same bytes are tried again.
               // This must precede the tests below, which would take it for a failure.
               if (n < 0 && errno == EINTR) continue;
               // Zero sets no errno, so this case needs words of its own.
               if (n == 0) failure = "failed to write whole buffer";
               if (n < 0) failure = platform::os_error_text(errno);
               if (n <= 0) return false;
               rest.remove_prefix(static_cast<std::size_t>(n));
             }
             // Raised only after the whole chunk is written, so progress never runs ahead of the
             // file. `total` stays empty when the answer gave no length.
             received += chunk.size();
             (void)events.emit(
                 kEngineDownloadEvent,
                 EngineDownloadProgress{
                     .id = std::string(engine_id), .received = received, .total = total});
             return true;
           }});
  // From the most telling cause to the least: a callback that returns false also makes the client
  // report an error, which would hide the status or the failure noted here.
  if (status != 0 && (status < 200 || status > 299))
    return std::unexpected(fmt::format("download failed: HTTP {}", platform::status_text(status)));
  if (failure) return std::unexpected(std::move(*failure));
  if (!response) return std::unexpected(std::move(response.error()));
  // Without an accepted answer the file was never opened, and there is nothing to compare or
  // flush.
  if (file.get() < 0) return std::unexpected(std::string("download failed: no answer"));

  const std::string computed = digest.hex();
  if (computed.empty()) return std::unexpected(std::string(kDigestFailed));
  if (!digest_matches(computed, expected_sha256)) {
    // Deleted while still open: nothing can run what was fetched.
    ::unlink(destination.c_str());
    return std::unexpected(mismatch(expected_sha256, computed));
  }
  // Success is reported only after the system has flushed the data, so a write error that shows up
  // late is still returned.
  if (::fsync(file.get()) != 0) return std::unexpected(platform::os_error_text(errno));
  return {};
}

std::expected<void, std::string> verify_file_sha256(const fs::path& path,
                                                    std::string_view expected_sha256) {
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(platform::os_error_text(errno));
  Sha256 digest;
  if (!digest.ok()) return std::unexpected(std::string(kDigestFailed));
  // The file is read in pieces of 64 KiB, so memory use does not grow with its size.
  std::string buffer(65536, '\0');
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(platform::os_error_text(errno));
    // End of file. An empty file gets here at once and is compared by the digest of no bytes.
    if (n == 0) break;
    digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  const std::string computed = digest.hex();
  if (computed.empty()) return std::unexpected(std::string(kDigestFailed));
  if (!digest_matches(computed, expected_sha256))
    return std::unexpected(mismatch(expected_sha256, computed));
  return {};
}

}  // namespace glimmerfold::infra::vision
