#pragma once
// Runs one external program as a child process and collects what it prints. Every tool the
// system drives (vips, Ghostscript, the vision engines) goes through this one seam; tests hand it
// small stand-in programs.
//
// The child gets an argument vector (never a shell), standard input from /dev/null (or from a
// regular file the request names), no other descriptor of the program than its three streams, its
// own process group, the niceness its priority names (ToolPriority), and the parent's environment
// without the variables that set a tool's options (is_tool_setting) plus the given additions. Its
// temporary folder (TMPDIR, TMP and TEMP) is a fresh, empty folder of its own (kToolTempPrefix),
// closed to every other user, made in the run's private folder (set_run_folder): the tools keep
// decoded pictures there, and the child starts in it unless the request names a working folder. The
// folder goes with everything in it when the call returns, however the child ended; the program
// holds a lock on it until then, so that the start-up sweep can tell the folders of an ended (a
// killed) program from those in use. It is killed when the program ends, however it ends (a crash
// or kill -9 included), so no tool outlives it. Both output pipes are drained together, so a child
// that fills both never blocks. A time limit, a stop request or the program's end
// (end_all_processes) kills the whole group and reaps the child before the call returns.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace glimmerfold::platform {

// The name of each child's private temporary folder in the run's private folder begins with
// this; the rest is random.
inline constexpr std::string_view kToolTempPrefix = "glimmerfold-tool-";

// How a tool child shares the processors with the window and with the user's other programs.
// Every tool stays in the program's session, where the kernel of a desktop (autogroup) shares
// the processors between sessions before it shares them between processes: a session of its
// own would get a tool a whole session's share, more than its part beside other programs.
enum class ToolPriority {
  // Work nobody sits waiting for (a watched folder's files, the list's thumbnails, the probes):
  // niceness +10 (ProcessRequest::nice), behind the window and every program at normal priority.
  background,
  // A batch the user started and waits for: the program's own niceness, beside the window and
  // other programs at normal priority, so that it gets their fair share of the processors, as
  // the same tools started from a terminal would.
  waited_for,
};

// The priority of the tools that the calling thread starts while the scope lives; a thread
// without one starts them in the background.
class ToolPriorityScope {
 public:
  explicit ToolPriorityScope(ToolPriority priority);
  ~ToolPriorityScope();
  ToolPriorityScope(const ToolPriorityScope&) = delete;
  ToolPriorityScope& operator=(const ToolPriorityScope&) = delete;

 private:
  ToolPriority previous_;
};

// Gives the run's private folder, made and checked, or says why there is none.
using RunFolder = std::function<std::expected<std::filesystem::path, std::string>()>;

// Sets where every later child's private folder is made: the folder `run_folder` gives at each
// start (asked each time, so that a folder removed behind the program's back is made again), so
// that all a run keeps in the system temporary folder lies in one private folder of its own.
// Until it is set (and when set to an empty function), the system temporary folder itself.
// Meant for the program's start; safe beside running children.
void set_run_folder(RunFolder run_folder);

struct ProcessRequest {
  // Run as given (no PATH search); a relative path is one of the program's working folder.
  std::filesystem::path program{};
  std::vector<std::string> args{};  // arguments after the program name, each passed as one
  // Variables set for the child on top of the parent's environment (same name: replaced); the
  // one way a tool's settings reach it.
  std::vector<std::pair<std::string, std::string>> env{};
  // Default: the child's private temporary folder, so that nothing it finds or writes by a
  // relative name lies in the program's working folder.
  std::optional<std::filesystem::path> working_dir{};
  // A regular file the child reads as its standard input (a tool reading it has no name of the
  // file, so nothing beside it); a missing one or any other kind fails the start.
  std::optional<std::filesystem::path> standard_input{};
  std::optional<std::chrono::milliseconds> time_limit{};
  std::stop_token stop{};  // a stop request kills the child
  // Ceiling of the child's address space in bytes (RLIMIT_AS): an input that would need more
  // fails in the child instead of exhausting the machine.
  std::optional<std::uint64_t> memory_limit{};
  // Added to the niceness of a child in the background (up to the lowest priority, 19), which
  // then gets the processors after the window when both want them.
  int nice = 10;
  // Unset: the calling thread's (ToolPriorityScope).
  std::optional<ToolPriority> priority{};
  // Called on the calling thread once the child's private temporary folder is made, before the
  // child starts: what it puts in the folder is the child's alone and goes with it; the
  // variables it gives are set for the child as `env`'s are.
  std::function<std::vector<std::pair<std::string, std::string>>(const std::filesystem::path&)>
      prepare{};
};

struct ProcessResult {
  std::optional<int> exit_code;  // set when the child exited by itself
  std::optional<int> signal;     // set when the child was ended by a signal
  bool timed_out = false;        // the time limit ran out and the child was killed
  bool cancelled = false;        // a stop request or the program's end killed the child
  std::string out;               // everything read from standard output
  std::string err;               // everything read from standard error

  bool succeeded() const { return exit_code == 0; }
};

struct ProcessError {
  enum class Kind {
    failed_to_start,  // the program is missing, not executable or the start was refused
    io,               // creating pipes, reading or waiting failed
    temp_folder,      // the child's private temporary folder could not be made
  };
  Kind kind;
  int code;             // errno; 0 when the run folder could not be had (the message says why)
  std::string message;  // os_error_text(code); for temp_folder, which folder failed too
};

// Blocks the calling thread until the child has ended and both pipes are read to their ends (or
// until the time limit or a stop request ended it). A helper the child leaves running with the
// pipes open keeps the call waiting until it closes them, the time limit or a stop. Safe to call
// from many threads at once.
std::expected<ProcessResult, ProcessError> run_process(const ProcessRequest& request);

// Any thread, once the program is ending: kills every child that runs now (with its group) and
// refuses every later start as cancelled, so that no thread of the program waits for a tool
// while it ends. What an ended tool wrote is a work file of its caller, which removes it on the
// failure, or the next start's sweep. There is no way back: it is for the program's end alone.
void end_all_processes();

// Whether a variable of the program's environment sets a tool's options (Ghostscript's, vips's,
// ImageMagick's, exiftool's and the Perl it runs in: GS_OPTIONS, VIPS_*, MAGICK_*, PERL5OPT and
// the like). No child gets these from the
// program's environment: a session's GS_OPTIONS=-dNOSAFER would turn Ghostscript's sandbox off.
bool is_tool_setting(std::string_view name);

// The address-space ceiling for tool children (vips, Ghostscript): a quarter of the machine's
// memory, at least 2 GiB, so that a few children of one batch cannot exhaust it.
std::uint64_t tool_memory_limit();

// The platform's text for how a child ended: "exit code: N" (N in hexadecimal with "0x" when bit
// 31 is set), "signal: N (SIGNAME)" for a child ended by a signal, "timed out" or "cancelled".
std::string exit_status_text(const ProcessResult& result);

}  // namespace glimmerfold::platform
