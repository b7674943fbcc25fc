// A stand-in for both vision engines, installed by tests under the names of Real-ESRGAN and the
// inference program. It takes their command lines and does what the variable GF_ENGINE_MODE (or,
// for one engine only, GF_ENGINE_MODE_UPSCALE / GF_ENGINE_MODE_CUTOUT) says:
//   copy        write the output: Real-ESRGAN enlarges by its "-s" factor with vips, the
//               inference program copies its input (the default)
//   exit:N      print GF_ENGINE_STDERR on standard error and exit with N
//   no-output   exit 0 without writing anything
//   sleep:MS    wait MS milliseconds, then copy
//   flood       write 4 MiB to each output pipe, then copy
// The inference program fails with "CUTOUT_MODEL_MISSING" when its "-m" folder has no model.
// With GF_ENGINE_LOG set, appends "start <engine> <args...>" and "end <engine>" lines to it.
// With GF_ENGINE_LIMITS set, appends "<engine> as <bytes>" (or "unlimited") to it: the
// address-space ceiling it was started with.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string env_or(const char* name, std::string fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

void log_line(const std::string& line) {
  const std::string path = env_or("GF_ENGINE_LOG", "");
  if (path.empty()) return;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0) return;
  const std::string text = line + "\n";
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
}

std::string option(const std::vector<std::string>& args, const std::string& name) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == name) return args[i + 1];
  return {};
}

int run_vips(std::vector<std::string> args) {
  args.insert(args.begin(), env_or("GF_ENGINE_VIPS", "/usr/bin/vips"));
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return 70;
  int status = 0;
  if (::waitpid(pid, &status, 0) < 0) return 71;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 72;
}

bool has_model(const fs::path& dir) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().extension() == ".onnx" && e.is_regular_file()) return true;
  return false;
}

int produce(bool upscale, const std::vector<std::string>& args) {
  const std::string in = option(args, "-i"), out = option(args, "-o");
  if (in.empty() || out.empty()) {
    std::fprintf(stderr, "usage: -i INPUT -o OUTPUT\n");
    return 64;
  }
  if (upscale) return run_vips({"resize", in, out, option(args, "-s")});
  std::error_code ec;
  fs::copy_file(in, out, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    std::fprintf(stderr, "cannot write %s: %s\n", out.c_str(), ec.message().c_str());
    return 65;
  }
  return 0;
}

void note_limits(const std::string& engine) {
  const std::string path = env_or("GF_ENGINE_LIMITS", "");
  if (path.empty()) return;
  struct rlimit as {};
  ::getrlimit(RLIMIT_AS, &as);
  const std::string text =
      engine + " as " +
      (as.rlim_cur == RLIM_INFINITY ? std::string("unlimited") : std::to_string(as.rlim_cur)) +
      "\n";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0) return;
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  const bool upscale = fs::path(argv[0]).filename().string().starts_with("realesrgan");
  const std::string engine = upscale ? "realesrgan" : "infer";
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string start = "start " + engine;
  for (const auto& a : args) start += " " + a;
  log_line(start);
  note_limits(engine);

  const std::string mode = env_or(upscale ? "GF_ENGINE_MODE_UPSCALE" : "GF_ENGINE_MODE_CUTOUT",
                                  env_or("GF_ENGINE_MODE", "copy"));
  int code = 0;
  if (mode.starts_with("exit:")) {
    std::fputs(env_or("GF_ENGINE_STDERR", "").c_str(), stderr);
    code = std::atoi(mode.c_str() + 5);
  } else if (mode == "no-output") {
    code = 0;
  } else if (!upscale && !has_model(option(args, "-m"))) {
    std::fprintf(stderr, "error: CUTOUT_MODEL_MISSING (no model in %s)\n",
                 option(args, "-m").c_str());
    code = 3;
  } else {
    if (mode.starts_with("sleep:"))
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(mode.c_str() + 6)));
    if (mode == "flood") {
      const std::string block(1 << 16, 'x');
      for (int i = 0; i < 64; ++i) {
        std::fwrite(block.data(), 1, block.size(), stdout);
        std::fwrite(block.data(), 1, block.size(), stderr);
      }
      std::fflush(stdout);
    }
    code = produce(upscale, args);
  }
  log_line("end " + engine);
  return code;
}
