#include "infra/panic_log/panic_log.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "infra/config/data_dir.hpp"
#include "platform/fs.hpp"
#include "platform/os_error.hpp"
#include "platform/panic_handler.hpp"
#include "platform/shell_log.hpp"

namespace glimmerfold::infra::panic_log {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPanicFile = "panic.log";

// Write-once cell of the logs folder; read from any thread, also from signal handlers, which
// use the plain C strings prepared when it was written.
std::once_flag g_cell_once;
std::atomic<const fs::path*> g_logs_dir{nullptr};
char g_dir_c[PATH_MAX];
char g_file_c[PATH_MAX];

std::terminate_handler g_previous_terminate = nullptr;
// Set by the terminate handler so that the SIGABRT that std::abort raises adds no second block.
std::atomic<bool> g_terminating{false};
// Set by the first fatal signal; a signal inside the handler only chains on.
std::atomic_flag g_in_fatal = ATOMIC_FLAG_INIT;

constexpr std::array kFatalSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
std::array<struct sigaction, kFatalSignals.size()> g_previous_actions{};

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV (invalid memory reference)";
    case SIGBUS:
      return "SIGBUS (bus error)";
    case SIGFPE:
      return "SIGFPE (arithmetic error)";
    case SIGILL:
      return "SIGILL (illegal instruction)";
    case SIGABRT:
      return "SIGABRT (aborted)";
    default:
      return "unknown signal";
  }
}

// Signal-handler helpers: only write(2) and plain character work.
void put(int fd, const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    ssize_t n = ::write(fd, text, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

void put_digits(char* out, long value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// "%Y-%m-%d %H:%M:%S.mmm" into `out` (24 bytes at least); best effort, localtime_r is not
// formally signal-safe.
void signal_time_stamp(char* out) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  put_digits(out, local.tm_year + 1900, 4);
  out[4] = '-';
  put_digits(out + 5, local.tm_mon + 1, 2);
  out[7] = '-';
  put_digits(out + 8, local.tm_mday, 2);
  out[10] = ' ';
  put_digits(out + 11, local.tm_hour, 2);
  out[13] = ':';
  put_digits(out + 14, local.tm_min, 2);
  out[16] = ':';
  put_digits(out + 17, local.tm_sec, 2);
  out[19] = '.';
  put_digits(out + 20, now.tv_nsec / 1000000, 3);
  out[23] = '\0';
}

void make_dirs_c(const char* dir) {
  char partial[PATH_MAX];
  size_t len = std::strlen(dir);
  if (len == 0 || len >= sizeof partial) return;
  std::memcpy(partial, dir, len + 1);
  for (size_t i = 1; i <= len; ++i) {
    if (partial[i] == '/' || partial[i] == '\0') {
      char keep = partial[i];
      partial[i] = '\0';
      ::mkdir(partial, 0700);
      partial[i] = keep;
    }
  }
}

// Runs on the thread that received the fatal signal.
void on_fatal_signal(int sig, siginfo_t* info, void* context) {
  if (!g_in_fatal.test_and_set() && !(sig == SIGABRT && g_terminating.load())) {
    const char* dir = g_dir_c[0] ? g_dir_c : "logs";
    const char* file = g_file_c[0] ? g_file_c : "logs/panic.log";
    make_dirs_c(dir);
    int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
      char stamp[32];
      signal_time_stamp(stamp);
      put(fd, "\n=== PANIC at ");
      put(fd, stamp);
      put(fd, " ===\nLocation: unknown\nMessage: fatal signal ");
      put(fd, signal_name(sig));
      put(fd, "\nBacktrace:\n");
      void* frames[64];
      int n = ::backtrace(frames, 64);
      ::backtrace_symbols_fd(frames, n, fd);
      put(fd, "\n");
      ::close(fd);
    }
  }
  // Hand the signal on to the handler that was there before.
  for (size_t i = 0; i < kFatalSignals.size(); ++i) {
    if (kFatalSignals[i] != sig) continue;
    const struct sigaction& previous = g_previous_actions[i];
    if (previous.sa_flags & SA_SIGINFO) {
      previous.sa_sigaction(sig, info, context);
      return;
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
      previous.sa_handler(sig);
      return;
    }
    ::sigaction(sig, &previous, nullptr);
    if (previous.sa_handler == SIG_IGN) {
      struct sigaction fallback {};
      fallback.sa_handler = SIG_DFL;
      ::sigaction(sig, &fallback, nullptr);
    }
    ::raise(sig);
    return;
  }
}

// Runs on the thread that called std::terminate.
void on_terminate() {
  g_terminating.store(true);
  std::exception_ptr error = std::current_exception();
  std::string message =
      error ? panic_message(error) : "std::terminate called without an active exception";
  (void)append_panic_log(format_panic_block(panic_time_stamp(), "", message, capture_backtrace()));
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

}  // namespace

fs::path logs_dir_for(const std::optional<fs::path>& data_dir) {
  return data_dir ? *data_dir / "logs" : fs::path(".") / "logs";
}

fs::path logs_dir() {
  auto data = config::data_dir();
  return logs_dir_for(data ? std::optional(*data) : std::nullopt);
}

void install_panic_hook(const fs::path& logs_dir) {
  std::call_once(g_cell_once, [&] {
    auto* dir = new fs::path(logs_dir);  // lives for the process: signal handlers read it
    std::string dir_text = dir->string();
    std::string file_text = (*dir / kPanicFile).string();
    if (file_text.size() < PATH_MAX) {
      std::memcpy(g_dir_c, dir_text.c_str(), dir_text.size() + 1);
      std::memcpy(g_file_c, file_text.c_str(), file_text.size() + 1);
    }
    g_logs_dir.store(dir);

    // The first backtrace loads libgcc; do it now rather than inside a signal handler.
    void* frame[1];
    ::backtrace(frame, 1);

    g_previous_terminate = std::set_terminate(on_terminate);
    for (size_t i = 0; i < kFatalSignals.size(); ++i) {
      struct sigaction action {};
      action.sa_sigaction = on_fatal_signal;
      action.sa_flags = SA_SIGINFO | SA_ONSTACK;
      sigemptyset(&action.sa_mask);
      ::sigaction(kFatalSignals[i], &action, &g_previous_actions[i]);
    }
  });
}

fs::path recorded_logs_dir() {
  const fs::path* dir = g_logs_dir.load();
  return dir ? *dir : fs::path("logs");
}

std::string panic_time_stamp() {
  char stamp[32];
  signal_time_stamp(stamp);
  return stamp;
}

std::string format_panic_block(std::string_view time_stamp, std::string_view location,
                               std::string_view message, std::string_view backtrace) {
  return fmt::format("\n=== PANIC at {} ===\nLocation: {}\nMessage: {}\nBacktrace:\n{}\n",
                     time_stamp, location.empty() ? "unknown" : location, message, backtrace);
}

std::string format_frontend_error_block(std::string_view time_stamp, std::string_view error) {
  return fmt::format("\n=== FRONTEND ERROR at {} ===\n{}\n", time_stamp, error);
}

std::string capture_backtrace() {
  void* frames[64];
  int n = ::backtrace(frames, 64);
  char** symbols = ::backtrace_symbols(frames, n);
  std::string text;
  for (int i = 0; i < n; ++i) {
    text += fmt::format("{:>4}: {}\n", i, symbols ? symbols[i] : "?");
  }
  std::free(symbols);
  if (!text.empty()) text.pop_back();
  return text;
}

std::expected<void, std::string> append_panic_log_in(const fs::path& folder,
                                                     std::string_view text) {
  // Bounded like the shell log: one file up to the cap, then it starts again and keeps one
  // previous file; a single record longer than the cap keeps its start.
  static std::mutex rotation;
  std::lock_guard lock(rotation);
  if (text.size() > platform::kShellLogMaxBytes) text = text.substr(0, platform::kShellLogMaxBytes);
  // The folder holds the user's paths: it is private like the settings.
  if (auto made = platform::create_private_directory(folder); !made)
    return std::unexpected(platform::os_error_text(made.error()));
  const fs::path file = folder / kPanicFile;
  std::error_code ec;
  if (const auto size = fs::file_size(file, ec);
      !ec && size + text.size() > platform::kShellLogMaxBytes) {
    fs::path previous = file;
    previous += ".1";
    fs::rename(file, previous, ec);
  }
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(platform::os_error_text(errno));
  const char* data = text.data();
  size_t left = text.size();
  std::expected<void, std::string> result;
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = std::unexpected(platform::os_error_text(errno));
      break;
    }
    if (n == 0) {
      result = std::unexpected(std::string("failed to write whole buffer"));
      break;
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  ::close(fd);
  return result;
}

std::expected<void, std::string> append_panic_log(std::string_view text) {
  return append_panic_log_in(recorded_logs_dir(), text);
}

std::string panic_message(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return s;
  } catch (...) {
    return "Unknown panic message";
  }
}

void report_escaped_panic(const std::exception_ptr& error, std::source_location where) {
  std::string location = fmt::format("{}:{}:{}", where.file_name(), where.line(), where.column());
  (void)append_panic_log(
      format_panic_block(panic_time_stamp(), location, panic_message(error), capture_backtrace()));
}

std::expected<void, std::string> write_frontend_error_command(std::string_view error) {
  return append_panic_log(format_frontend_error_block(panic_time_stamp(), error));
}

// The panic log takes what the worker pools and the main loop catch, from static
// initialisation on (before install_panic_hook, into "./logs" as every panic block then goes).
[[maybe_unused]] const bool g_reports_platform_panics =
    (platform::set_panic_handler(&report_escaped_panic), true);

}  // namespace glimmerfold::infra::panic_log
