/*
 * Assembles the application's fixed description: identity, main window, asset scope, updater
 * settings and embedded assets. create_app_context hands the build function to create_with, which
 * runs it on a separate thread with a stack size of its own and waits for it to end. A build error
 * is thrown, caught on that thread and carried back as text, and the process then prints it and
 * exits. window_spec turns one window's configuration into the form the platform layer takes.
 */
#include "context/app_context.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>

#include "app_identity.hpp"
#include "build_settings.hpp"

namespace glimmerfold::context {

namespace {

constexpr std::string_view kDevUrl = "http://localhost:1420/";

// _Exit runs no destructors or exit handlers and need not flush streams, hence the explicit flush.
[[noreturn]] void die(const std::string& line) {
  std::fputs(line.c_str(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::_Exit(101);
}

// Accepts a whole decimal number without leading zeros: "0" and "10" pass, while "", "01" and "1x"
// fail. from_chars also takes a minus sign, so callers exclude it themselves: the port check
// requires a value above 0, and parse_semver cuts the text at its first dash.
bool parse_number(std::string_view text, int& out) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size();
}

// The address the page is loaded from in development builds: "http://host:port/path".
bool is_http_url(std::string_view url) {
  constexpr std::string_view prefix = "http://";
  if (!url.starts_with(prefix)) return false;
  const auto rest = url.substr(prefix.size());
  const auto slash = rest.find('/');
  const auto authority = rest.substr(0, slash);
  const auto colon = authority.rfind(':');
  if (authority.empty() || colon == 0) return false;
  int port = 0;
  return colon == std::string_view::npos ||
         (parse_number(authority.substr(colon + 1), port) && port > 0 && port < 65536);
}

WindowConfig main_window() {
  WindowConfig w;
  w.label = "main";
  w.page = "index.html";
  w.title = std::string(kProductName);
  w.size = {960, 640};
  w.min_size = LogicalSize{830, 556};
  w.decorations = false;  // the interface draws its own title bar
  w.transparent = true;
  w.background = Rgba{0, 0, 0, 0};
  w.accept_first_mouse = true;
  return w;
}

// Shared between create_with and its thread without a lock: the creator reads the results only
// after the join. `build` is borrowed and must live until then.
struct Creation {
  const std::function<AppContext()>* build;
  std::optional<AppContext> context;
  std::string failure;
};

// Runs on the creation thread only.
void* run_creation(void* arg) {
  auto* creation = static_cast<Creation*>(arg);
  // Named by the thread itself, so that the name is set before the build runs (the system
  // limits thread names to 15 characters).
  pthread_setname_np(pthread_self(), "app-context");
  // An exception that left the thread's start function would end the process without the message,
  // so each is turned into text. `context` then stays empty, and that is the sign of failure,
  // since the text itself may be empty.
  try {
    creation->context = (*creation->build)();
  } catch (const std::exception& e) {
    creation->failure = e.what();
  } catch (...) {
    creation->failure = "unknown error";
  }
  return nullptr;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  const auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    v.pre_release = std::string(text.substr(dash + 1));
    if (v.pre_release.empty()) return std::nullopt;
    text = text.substr(0, dash);
  }
  const auto first = text.find('.');
  const auto second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  if (!parse_number(text.substr(0, first), v.major) ||
      !parse_number(text.substr(first + 1, second - first - 1), v.minor) ||
      !parse_number(text.substr(second + 1), v.patch))
    return std::nullopt;
  return v;
}

AppContext build_app_context() {
  // Both constants are checked before anything is built; a throw here ends the process through
  // create_with.
  if (!is_http_url(kDevUrl)) throw std::runtime_error("invalid development address");
  const auto version = parse_semver(kAppVersion);
  if (!version) throw std::runtime_error(fmt::format("invalid version {}", kAppVersion));

  AppContext ctx;
  auto& c = ctx.config;
  c.product_name = std::string(kProductName);
  c.version = std::string(kAppVersion);
  c.identifier = std::string(kAppIdentifier);
  c.dev_url = std::string(kDevUrl);
  c.frontend_dist = "../dist";
  c.windows.push_back(main_window());
  c.security.asset_protocol = true;
  c.security.asset_scope = {"$HOME/**"};
  c.plugins = {
      {"updater",
       {{"endpoints", {std::string(build_settings::kUpdaterEndpoint)}},
        {"pubkey", std::string(build_settings::kUpdaterPubkey)},
        {"windows", {{"installMode", "passive"}}}}},
  };
  // Only the address is stored, so the assets must outlive the context.
  ctx.assets = &assets::embedded_assets();
  ctx.default_window_icon = "/favicon-16x16.png";
  ctx.package = {std::string(kProductName), *version, "", "", "glimmerfold"};
  return ctx;
}

AppContext detail::create_with(const std::function<AppContext()>& build) {
  Creation creation{&build, std::nullopt, {}};
  pthread_attr_t attr;
  pthread_t thread;
  // The steps run in order and stop at the first failure, so the thread is never started with a
  // default stack size.
  if (pthread_attr_init(&attr) != 0 ||
      pthread_attr_setstacksize(&attr, detail::kCreationStackSize) != 0 ||
      pthread_create(&thread, &attr, &run_creation, &creation) != 0)
    die("unable to create thread with 8MiB stack");
  // The attributes matter only while the thread is being created, so they can go before the join.
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!creation.context)
    die(fmt::format("the application context panicked during creation: {}", creation.failure));
  return std::move(*creation.context);
}

AppContext create_app_context() {
  return detail::create_with(&build_app_context);
}

platform::WindowSpec window_spec(const WindowConfig& config) {
  platform::WindowSpec spec;
  spec.label = config.label;
  spec.title = config.title;
  spec.url = std::string(platform::kPageOrigin) + config.page;
  spec.width = config.size.width;
  spec.height = config.size.height;
  // Without a configured minimum, the spec keeps its own default limits.
  if (config.min_size) {
    spec.min_width = config.min_size->width;
    spec.min_height = config.min_size->height;
  }
  spec.decorated = config.decorations;
  spec.transparent = config.transparent;
  spec.visible = config.visible;
  return spec;
}

}  // namespace glimmerfold::context
