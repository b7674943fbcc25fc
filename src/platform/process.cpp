#include "platform/process.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>

#include "platform/error_codes.hpp"
#include "platform/fs.hpp"
#include "platform/os_error.hpp"
#include "platform/private_folder.hpp"
#include "platform/text.hpp"

extern char** environ;

namespace glimmerfold::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Owns one file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

ProcessError make_error(ProcessError::Kind kind, int code) {
  return ProcessError{kind, code, os_error_text(code)};
}

// What set_run_folder set; copied out under the lock, so that a child's start never waits for
// another's making of the run folder.
struct RunFolderSetting {
  std::mutex mutex;
  RunFolder get;
};

RunFolderSetting& run_folder_setting() {
  static RunFolderSetting setting;
  return setting;
}

// The folder the children's private folders are made in.
std::expected<std::filesystem::path, ProcessError> run_folder() {
  RunFolder get;
  {
    auto& setting = run_folder_setting();
    std::lock_guard lock(setting.mutex);
    get = setting.get;
  }
  if (!get) return system_temp_dir();
  auto folder = get();
  if (!folder)
    return std::unexpected(ProcessError{ProcessError::Kind::temp_folder, 0, folder.error()});
  return *folder;
}

// One child's private temporary folder (make_fresh_private_folder), locked (flock) for as long as
// this object lives, and removed with everything in it when it goes. The lock tells the start-up
// sweep that the folder is in use; a program that is killed drops it with its descriptors, and
// the sweep then takes the folder.
class PrivateTempFolder {
 public:
  static std::expected<PrivateTempFolder, ProcessError> make() {
    const auto found = run_folder();
    if (!found) return std::unexpected(found.error());
    std::error_code ignored;
    const auto parent = std::filesystem::absolute(*found, ignored);
    int e = 0;
    // A sweep that took an unlocked folder between its making and its lock makes the next try.
    for (int attempt = 0; attempt < 8; ++attempt) {
      auto made = make_fresh_private_folder(parent, kToolTempPrefix);
      if (!made) {
        if (made.error().kind == PrivateFolderError::Kind::check && made.error().code == ENOENT)
          continue;  // a sweep's now
        e = made.error().code;
        break;
      }
      std::string path = made->path.string();
      struct stat info {};
      if (::flock(made->handle.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) continue;  // a sweep's now
        e = errno;
      } else if (::fstat(made->handle.get(), &info) != 0) {
        e = errno;
      } else if (info.st_nlink == 0) {
        continue;  // removed by a sweep before the lock
      } else {
        return PrivateTempFolder(std::move(path), std::move(made->handle));
      }
      remove(path);
      break;
    }
    if (e == 0) e = EAGAIN;
    return std::unexpected(ProcessError{ProcessError::Kind::temp_folder, e,
                                        fmt::format("create a temporary folder in {} failed: {}",
                                                    path_display(parent), os_error_text(e))});
  }
  PrivateTempFolder(PrivateTempFolder&& other) noexcept
      : path_(std::exchange(other.path_, {})), lock_(std::move(other.lock_)) {}
  PrivateTempFolder& operator=(PrivateTempFolder&&) = delete;
  ~PrivateTempFolder() {
    // Removed before the lock goes, so that no sweep finds it unlocked while it is in use.
    if (!path_.empty()) remove(path_);
  }

  const std::string& path() const { return path_; }

 private:
  PrivateTempFolder(std::string path, FileHandle lock)
      : path_(std::move(path)), lock_(std::move(lock)) {}
  static void remove(const std::string& path) {
    std::error_code ignored;  // what stays is the sweep's
    std::filesystem::remove_all(path, ignored);
  }

  std::string path_;
  FileHandle lock_;
};

// Names the tools read options from whatever their arguments say: Ghostscript's
// (GS_OPTIONS=-dNOSAFER turns its sandbox off; the library, font and CID font paths widen what it
// may read), vips's (its settings and module folder), and ImageMagick's, through which vips reads
// some formats (its configuration and policy, module paths and limits), and exiftool's (its
// configuration folder) and Perl's, which would load code of the session's choosing into it.
constexpr std::string_view kToolSettings[] = {
    "GS_OPTIONS",    "GS_LIB",          "GS_FONTPATH", "GS_DEVICE",      "CIDFSUBSTPATH",
    "CIDFSUBSTFONT", "CIDFSUBSTFONTID", "VIPSHOME",    "IM_CONCURRENCY", "IM_DISC_THRESHOLD",
    "IM_NOVECTOR",   "IM_INFO",         "IM_WARNING",  "EXIFTOOL_HOME",  "PERL5OPT",
    "PERL5LIB",      "PERLLIB",         "PERL5DB",     "PERL_UNICODE"};
constexpr std::string_view kToolSettingPrefixes[] = {"VIPS_", "MAGICK_"};
// A setting that only narrows what a tool reads stays: a user who bars vips's untrusted loaders
// keeps them barred for the program's vips too.
constexpr std::string_view kNarrowingSettings[] = {"VIPS_BLOCK_UNTRUSTED"};

}  // namespace

bool is_tool_setting(std::string_view name) {
  if (std::ranges::find(kNarrowingSettings, name) != std::end(kNarrowingSettings)) return false;
  if (std::ranges::find(kToolSettings, name) != std::end(kToolSettings)) return true;
  return std::ranges::any_of(kToolSettingPrefixes,
                             [&](std::string_view prefix) { return name.starts_with(prefix); });
}

namespace {

// The parent's environment without the tools' settings, with the request's additions; later
// additions win.
std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& additions) {
  std::map<std::string, std::string, std::less<>> extra;
  for (const auto& [name, value] : additions) extra[name] = value;
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    auto name = entry.substr(0, entry.find('='));
    if (!extra.contains(name) && !is_tool_setting(name)) out.emplace_back(entry);
  }
  for (const auto& [name, value] : extra) out.push_back(name + "=" + value);
  return out;
}

std::vector<char*> pointer_vector(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Sends SIGKILL to the child's group (and to the child itself, should it have left the group).
// Only called while the child is not yet reaped.
void kill_group(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

// Reaps the child, retrying on EINTR.
int reap(pid_t pid, int& status) {
  for (;;) {
    if (::waitpid(pid, &status, 0) == pid) return 0;
    if (errno != EINTR) return errno;
  }
}

// What the child does between its start and exec, prepared by the parent. The child shares the
// parent's memory until it execs: it reads this and writes only `error`.
struct ChildPlan {
  const char* program;
  char* const* argv;
  char* const* envp;
  const char* working_dir;
  const rlimit* memory;  // nullptr: no ceiling
  int nice;              // added to the niceness
  int in_fd;             // -1: /dev/null
  int out_fd, err_fd;
  pid_t parent;
  volatile int error = 0;  // why the child could not exec; 0 when it did
};

// The kernel's own sigaction record: the child resets handlers by the system call itself, so no
// wrapper of the C library or of a sanitizer runs in it on the parent's memory.
struct KernelSigaction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  std::uint64_t mask;
};

// Closes every descriptor above standard error in the child, whichever of them a library (or
// another thread, between its open and its close-on-exec flag) left inheritable: the child
// gets its three streams and nothing else of the program's. The child has its own descriptor
// table (no CLONE_FILES), so this closes nothing of the parent's. Kernels before 5.9 lack
// close_range; there the descriptors up to the limit are closed one by one.
__attribute__((no_sanitize("address", "undefined"))) int close_above_stderr() {
  if (::syscall(SYS_close_range, 3U, ~0U, 0U) == 0) return 0;
  if (errno != ENOSYS) return -1;
  rlimit files{};
  if (::syscall(SYS_prlimit64, 0, RLIMIT_NOFILE, nullptr, &files) != 0) return -1;
  const rlim_t top = files.rlim_cur == RLIM_INFINITY ? 1u << 20 : files.rlim_cur;
  for (rlim_t fd = 3; fd < top; ++fd) ::syscall(SYS_close, static_cast<int>(fd));
  return 0;
}

// The child: system calls only, on its own small stack, until exec. Own process group, so
// a time limit or stop can end the child's helpers too; killed when the program ends, however it
// ends; default signal handling and an empty mask, whatever the parent ignores or blocks.
__attribute__((no_sanitize("address", "undefined"))) int child_main(void* data) {
  auto* plan = static_cast<ChildPlan*>(data);
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != plan->parent) ::_exit(127);
  const KernelSigaction default_action{SIG_DFL, 0, nullptr, 0};
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP)
      ::syscall(SYS_rt_sigaction, sig, &default_action, nullptr, sizeof(std::uint64_t));
  const std::uint64_t none = 0;
  ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
  if (plan->nice > 0) {
    // The system call answers 20 minus the niceness. A higher niceness is never refused.
    const long now = 20 - ::syscall(SYS_getpriority, PRIO_PROCESS, 0);
    ::syscall(SYS_setpriority, PRIO_PROCESS, 0, std::min(19L, now + plan->nice));
  }
  const int in_fd = plan->in_fd >= 0 ? plan->in_fd : ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (in_fd < 0 || ::dup2(in_fd, STDIN_FILENO) < 0 || ::dup2(plan->out_fd, STDOUT_FILENO) < 0 ||
      ::dup2(plan->err_fd, STDERR_FILENO) < 0 || ::chdir(plan->working_dir) != 0 ||
      (plan->memory && ::setrlimit(RLIMIT_AS, plan->memory) != 0) || close_above_stderr() != 0) {
    plan->error = errno;
  } else {
    ::execve(plan->program, plan->argv, plan->envp);
    plan->error = errno;
  }
  ::_exit(127);
}

// Starts the child as vfork does: it shares the parent's memory and the calling thread waits
// until it has exec'd or failed. A fork would mark every page of this large, busy process
// copy-on-write; each later write by the window's thread or the workers would then fault and
// flush the other processors' address caches, which in a batch kept the window's thread busy
// with nothing else. Returns the pid, or minus the error number.
pid_t start_child(ChildPlan& plan) {
  constexpr std::size_t kStack = 256 * 1024;  // reserved, not touched beyond what the child uses
  void* stack = ::mmap(nullptr, kStack, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return -errno;
  // No handler of the parent may run in the child before it has reset them all.
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = ::clone(child_main, static_cast<char*>(stack) + kStack,
                            CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
  const int e = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::munmap(stack, kStack);
  return pid < 0 ? -e : pid;
}

// Requested once, when the program ends; every call watches it beside its own stop.
std::stop_source& program_ending() {
  static std::stop_source ending;
  return ending;
}

// Set by ToolPriorityScope.
thread_local ToolPriority thread_tool_priority = ToolPriority::background;

}  // namespace

ToolPriorityScope::ToolPriorityScope(ToolPriority priority) : previous_(thread_tool_priority) {
  thread_tool_priority = priority;
}

ToolPriorityScope::~ToolPriorityScope() {
  thread_tool_priority = previous_;
}

void set_run_folder(RunFolder run_folder) {
  auto& setting = run_folder_setting();
  std::lock_guard lock(setting.mutex);
  setting.get = std::move(run_folder);
}

void end_all_processes() {
  program_ending().request_stop();
}

std::expected<ProcessResult, ProcessError> run_process(const ProcessRequest& request) {
  using Kind = ProcessError::Kind;

  const std::stop_token ending = program_ending().get_token();
  if (ending.stop_requested()) {
    ProcessResult refused;
    refused.cancelled = true;
    return refused;
  }
  // Made first and so removed last, after the child and its group are reaped.
  auto temp = PrivateTempFolder::make();
  if (!temp) return std::unexpected(std::move(temp.error()));
  auto additions = request.env;
  for (const char* name : {"TMPDIR", "TMP", "TEMP"}) additions.emplace_back(name, temp->path());
  if (request.prepare)
    std::ranges::move(request.prepare(temp->path()), std::back_inserter(additions));

  // Pipes for standard output and error; the parent's ends are close-on-exec and non-blocking.
  std::array<Fd, 2> out_pipe, err_pipe;
  for (auto* p : {&out_pipe, &err_pipe}) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(make_error(Kind::io, errno));
    (*p)[0] = Fd(fds[0]);
    (*p)[1] = Fd(fds[1]);
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  }

  // Opened without waiting (a FIFO put in the file's place would block the open) and taken
  // only when it is a regular file.
  Fd input;
  if (request.standard_input) {
    input =
        Fd(::open(request.standard_input->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!input) return std::unexpected(make_error(Kind::failed_to_start, errno));
    struct stat st {};
    if (::fstat(input.get(), &st) != 0)
      return std::unexpected(make_error(Kind::failed_to_start, errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(make_error(Kind::failed_to_start, EINVAL));
    ::fcntl(input.get(), F_SETFL, ::fcntl(input.get(), F_GETFL) & ~O_NONBLOCK);
  }

  // The child starts in another folder: a relative program is the one the program's folder holds.
  std::string program = request.program.string();
  if (std::error_code ec; !program.empty() && request.program.is_relative())
    if (const auto here = std::filesystem::current_path(ec); !ec)
      program = (here / request.program).string();
  std::vector<std::string> argv_strings;
  argv_strings.reserve(request.args.size() + 1);
  argv_strings.push_back(program);
  argv_strings.insert(argv_strings.end(), request.args.begin(), request.args.end());
  auto argv = pointer_vector(argv_strings);
  auto env_strings = child_environment(additions);
  auto envp = pointer_vector(env_strings);
  const std::string working_dir =
      request.working_dir ? request.working_dir->string() : temp->path();
  rlimit memory{};
  if (request.memory_limit) memory.rlim_cur = memory.rlim_max = *request.memory_limit;

  const ToolPriority priority = request.priority.value_or(thread_tool_priority);
  ChildPlan plan{.program = program.c_str(),
                 .argv = argv.data(),
                 .envp = envp.data(),
                 .working_dir = working_dir.c_str(),
                 .memory = request.memory_limit ? &memory : nullptr,
                 .nice = priority == ToolPriority::waited_for ? 0 : request.nice,
                 .in_fd = input ? input.get() : -1,
                 .out_fd = out_pipe[1].get(),
                 .err_fd = err_pipe[1].get(),
                 .parent = ::getpid()};
  const pid_t pid = start_child(plan);
  if (pid < 0) return std::unexpected(make_error(Kind::failed_to_start, -pid));
  ::setpgid(pid, pid);  // also here, so that a kill of the group cannot come before the child's
  if (plan.error != 0) {
    int status;
    reap(pid, status);
    return std::unexpected(make_error(Kind::failed_to_start, plan.error));
  }
  out_pipe[1].reset();
  err_pipe[1].reset();

  // A stop request or the program's end wakes the poll below through this counter; the callbacks
  // run on the thread that requests the stop (or here, when it was requested already).
  Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake) {
    int e = errno;
    kill_group(pid);
    int status;
    reap(pid, status);
    return std::unexpected(make_error(Kind::io, e));
  }
  const auto wake_up = [fd = wake.get()] {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(fd, &one, sizeof one);
  };
  std::stop_callback on_stop(request.stop, wake_up);
  std::stop_callback on_end(ending, wake_up);
  // Readable when the child has exited; without pidfd support the loop polls the child instead.
  Fd child(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

  const auto deadline = request.time_limit
                            ? std::optional<Clock::time_point>(Clock::now() + *request.time_limit)
                            : std::nullopt;
  ProcessResult result;
  bool exited = false;
  int status = 0;
  std::string* sinks[2] = {&result.out, &result.err};
  Fd* readers[2] = {&out_pipe[0], &err_pipe[0]};
  char buffer[65536];

  // The child is reaped only at the very end: until then its pid (and so its group id) cannot be
  // taken by another process, so killing the group never hits a stranger.
  auto fail = [&](int e) -> std::expected<ProcessResult, ProcessError> {
    kill_group(pid);
    reap(pid, status);
    return std::unexpected(make_error(Kind::io, e));
  };

  while (!exited || *readers[0] || *readers[1]) {
    if (request.stop.stop_requested() || ending.stop_requested()) {
      result.cancelled = true;
      break;
    }
    int timeout_ms = -1;
    if (deadline) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) {
        result.timed_out = true;
        break;
      }
      timeout_ms = static_cast<int>(std::min<long long>(left, 1 << 30));
    }
    if (!exited && !child) timeout_ms = timeout_ms < 0 ? 20 : std::min(timeout_ms, 20);

    pollfd fds[4];
    nfds_t n = 0;
    int slot[2] = {-1, -1};
    for (int i = 0; i < 2; ++i)
      if (*readers[i]) {
        slot[i] = static_cast<int>(n);
        fds[n++] = {readers[i]->get(), POLLIN, 0};
      }
    int child_slot = -1;
    if (!exited && child) {
      child_slot = static_cast<int>(n);
      fds[n++] = {child.get(), POLLIN, 0};
    }
    fds[n++] = {wake.get(), POLLIN, 0};

    if (::poll(fds, n, timeout_ms) < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    for (int i = 0; i < 2; ++i) {
      if (slot[i] < 0 || fds[slot[i]].revents == 0) continue;
      for (;;) {
        ssize_t got = ::read(readers[i]->get(), buffer, sizeof buffer);
        if (got > 0) {
          sinks[i]->append(buffer, static_cast<std::size_t>(got));
          continue;
        }
        if (got == 0)
          readers[i]->reset();  // end of stream
        else if (errno == EINTR)
          continue;
        else if (errno != EAGAIN)
          return fail(errno);
        break;
      }
    }
    if (!exited && (child_slot < 0 || fds[child_slot].revents != 0)) {
      // Observe the exit without reaping (WNOWAIT); the zombie keeps the pid ours.
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
        if (info.si_pid == pid) exited = true;
      } else if (errno != EINTR) {
        return fail(errno);
      }
    }
  }

  if (result.cancelled || result.timed_out) kill_group(pid);
  if (int e = reap(pid, status); e != 0) return std::unexpected(make_error(Kind::io, e));
  if (WIFEXITED(status))
    result.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.signal = WTERMSIG(status);
  if (result.cancelled || result.timed_out) {
    // The kill is ours; report it as the time limit or the stop, not as the child's own end.
    result.exit_code.reset();
    result.signal.reset();
  }
  return result;
}

std::uint64_t tool_memory_limit() {
  constexpr std::uint64_t kFloor = std::uint64_t{2} << 30;
  const long pages = ::sysconf(_SC_PHYS_PAGES), page_size = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return kFloor * 2;
  return std::max(kFloor,
                  static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size) / 4);
}

std::string exit_status_text(const ProcessResult& result) {
  if (result.timed_out) return "timed out";
  if (result.cancelled) return std::string(kCancelled);
  if (result.signal) {
    const char* abbrev = ::sigabbrev_np(*result.signal);
    return abbrev ? fmt::format("signal: {} (SIG{})", *result.signal, abbrev)
                  : fmt::format("signal: {}", *result.signal);
  }
  auto code = static_cast<std::uint32_t>(result.exit_code.value_or(0));
  if (code & 0x80000000u) return fmt::format("exit code: 0x{:x}", code);
  return fmt::format("exit code: {}", code);
}

}  // namespace glimmerfold::platform
