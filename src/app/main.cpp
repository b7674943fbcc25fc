// The program: assembles the application on the GTK shell in a fixed order (logging, dialogs,
// the file system, the opener, the process, start with the system, the updater, analytics), runs
// the set-up routine when the main loop starts, serves the pages' calls after it and runs the
// exit callback when the loop ends, which SIGTERM and SIGINT end as the tray's quit does; the
// work still running ends with it, its tools at once. "--exit-after-ready" (for the start-up
// test) makes one command round trip through the page once the main window is shown, then
// closes it. "--automation" lets a WebDriver service that started the program drive its main
// window (off otherwise), and with it "--automation-tray-entry=<id>" chooses a tray entry once
// the main window is ready. One copy runs per data folder: a later start on the same folder
// brings the running copy's window forward and ends.
#include <fmt/format.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "analytics.hpp"
#include "app/app.hpp"
#include "app/app_icon.hpp"
#include "app/app_tray_host.hpp"
#include "app/ipc.hpp"
#include "app/page_start.hpp"
#include "app/setup.hpp"
#include "app_identity.hpp"
#include "context/app_context.hpp"
#include "context/permissions.hpp"
#include "infra/autostart/autostart.hpp"
#include "infra/config/data_dir.hpp"
#include "infra/config/format_table.hpp"
#include "infra/updater/test_overrides.hpp"
#include "infra/updater/updater.hpp"
#include "infra/watcher/service.hpp"
#include "infra/work/temp_dir.hpp"
#include "log.hpp"
#include "log_queue.hpp"
#include "platform/fs.hpp"
#include "platform/gtk/automation.hpp"
#include "platform/gtk/gtk_shell.hpp"
#include "platform/gtk/gtk_window_look.hpp"
#include "platform/gtk/instance_bus.hpp"
#include "platform/gtk/opener.hpp"
#include "platform/gtk/tray_indicator.hpp"
#include "platform/process.hpp"
#include "platform/shell_log.hpp"
#include "platform/single_instance.hpp"
#include "platform/table_asset_source.hpp"
#include "platform/web_view_frames.hpp"
#include "platform/worker_pool.hpp"

namespace {

using namespace glimmerfold;

constexpr unsigned kReadyTimeLimitSeconds = 120;
constexpr const char* kOwnProgram = "/proc/self/exe";

void exit_after_ready(platform::gtk::GtkShell& shell, CallGate& gate) {
  auto logger = log::get("glimmerfold_lib");
  // Runs on the main loop once the main window shows its page and set-up has run.
  shell.on_main_ready([&shell, &gate, logger] {
    gate.when_open([&shell, logger] {
      shell.self_test([&shell, logger](std::expected<std::string, std::string> answer) {
        if (!answer || *answer != "\"linux\"") {
          logger->error("self-test failed: {}", answer ? *answer : answer.error());
          shell.quit(EXIT_FAILURE);
          return;
        }
        logger->info("self-test passed; closing the main window");
        (void)shell.close(platform::kMainWindowLabel);
      });
    });
  });
  // A start that never gets ready fails the test instead of hanging it.
  g_timeout_add_seconds(
      kReadyTimeLimitSeconds,
      +[](gpointer data) -> gboolean {
        log::get("glimmerfold_lib")->error("main window not ready in time");
        static_cast<platform::gtk::GtkShell*>(data)->quit(2);
        return G_SOURCE_REMOVE;
      },
      &shell);
}

// Before the shell is built: its web context and main view are made for the driver.
void allow_automation_if_asked(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == platform::gtk::kAutomationFlag)
      platform::gtk::allow_automation();
}

// The tray entry a driver asked to have chosen once the main window is ready; none without
// automation.
std::optional<std::string> automation_tray_entry(int argc, char** argv) {
  if (!platform::gtk::automation_allowed()) return std::nullopt;
  for (int i = 1; i < argc; ++i)
    if (std::string_view arg(argv[i]); arg.starts_with(platform::gtk::kAutomationTrayEntryFlag))
      return std::string(arg.substr(platform::gtk::kAutomationTrayEntryFlag.size()));
  return std::nullopt;
}

// The session's end (SIGTERM at logout or shutdown) and an interrupt quit the program as the
// tray's quit item does. Each is handled once: a second one ends the process at once.
void quit_on_session_signals(platform::gtk::GtkShell& shell) {
  for (const int signal : {SIGTERM, SIGINT})
    g_unix_signal_add(
        signal,
        +[](gpointer data) -> gboolean {
          // Main loop.
          log::get("glimmerfold_lib")->info("asked to quit by a signal");
          static_cast<platform::gtk::GtkShell*>(data)->quit(EXIT_SUCCESS);
          return G_SOURCE_REMOVE;
        },
        &shell);
}

// Every level of the application's own modules; the toolkit and the window layer from Warn.
void configure_logging() {
  platform::apply_shell_log_levels();
  platform::add_shell_log_file();
  platform::gtk::route_toolkit_log();
}

// The GDK scale factor of the first monitor; 0 when none can be had.
int icon_scale_factor() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_monitor(display, 0) : nullptr;
  return monitor ? gdk_monitor_get_scale_factor(monitor) : 0;
}

// Where the vips archive that may ship with the program is looked for and unpacked.
infra::vips::VipsLocations vips_locations() {
  infra::vips::VipsLocations where;
  if (auto data = infra::config::data_dir()) where.data_dir = *data;
  std::error_code ec;
  if (auto self = std::filesystem::read_symlink(kOwnProgram, ec); !ec)
    where.resource_dir = self.parent_path();
  return where;
}

// A window of the context; the main window's page is told, before it runs, what its first
// frame needs of the back end.
platform::WindowSpec spec_of_window(const context::WindowConfig& window) {
  platform::WindowSpec spec = context::window_spec(window);
  if (spec.label == platform::kMainWindowLabel) spec.page_start = app::page_start_json();
  return spec;
}

platform::WindowSpec main_window_spec(const context::AppContext& app_context) {
  for (const auto& window : app_context.config.windows)
    if (window.label == platform::kMainWindowLabel) return spec_of_window(window);
  return {};
}

// The program file as it was found at start. An update renames a new file over it, after which
// /proc/self/exe names the old, deleted one; the restart must run the new one.
std::filesystem::path own_program_file() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink(kOwnProgram, ec);
  return ec ? std::filesystem::path(kOwnProgram) : self;
}

// The shell's updater, configured from the context's "updater" entry.
infra::updater::UpdaterConfig updater_config(const context::AppContext& app_context,
                                             const std::filesystem::path& program) {
  infra::updater::UpdaterConfig config;
  const auto& entry = app_context.config.plugins.at("updater");
  if (const auto& endpoints = entry.at("endpoints"); !endpoints.empty())
    config.endpoint = endpoints.front().get<std::string>();
  config.pubkey = entry.at("pubkey").get<std::string>();
  config.current_version = std::string(kAppVersion);
  config.program = program;
  config.temp_root = platform::system_temp_dir();
  infra::updater::apply_test_overrides(config);  // a test build's local release server
  return config;
}

// Starts the program anew in this process, with no arguments. Returns only on failure, whose line
// main drains.
int start_again(const char* program_name, const std::filesystem::path& program) {
  log::drain();  // every module writes through the same queue
  char* const args[] = {const_cast<char*>(program_name), nullptr};
  ::execv(program.c_str(), args);
  const int error = errno;
  log::get("glimmerfold_lib")->error("restart failed: {}", std::strerror(error));
  return EXIT_FAILURE;
}

// What makes this process the data folder's one running copy: the lock, which keeps every later
// start out, and the bus name, through which a later start reaches the window. Either may be
// missing where the system offers none.
struct RunningCopy {
  std::optional<platform::InstanceLock> lock;
  std::unique_ptr<platform::gtk::InstanceBus> bus;
};

// Before the toolkit starts. When another copy runs on this data folder, asks it to bring its
// window forward and answers the exit code of this start.
std::expected<RunningCopy, int> claim_data_folder() {
  using platform::gtk::InstanceBus;
  auto logger = log::get("glimmerfold_lib");
  RunningCopy copy;
  auto data = infra::config::data_dir();
  if (!data) {
    logger->warn("no guard against a second copy: {}", data.error());
    return copy;
  }
  const std::string name = platform::instance_bus_name(kAppIdentifier, *data);
  bool another = false;
  if (auto lock = platform::acquire_instance_lock(*data))
    copy.lock = std::move(*lock);
  else if (lock.error().held_elsewhere)
    another = true;
  else
    logger->warn("no lock against a second copy on this data folder: {}", lock.error().text);
  if (!another) {
    if (auto bus = InstanceBus::own(name, copy.lock.has_value()))
      copy.bus = std::move(*bus);
    else if (std::holds_alternative<InstanceBus::Taken>(bus.error()))
      another = true;
    else
      logger->info("a later start cannot bring this window forward: {}",
                   std::get<InstanceBus::Unavailable>(bus.error()).text);
  }
  if (!another) return copy;
  if (auto asked = platform::gtk::activate_running_instance(name); asked)
    logger->info(
        "glimmerfold already runs on the data folder {}: its window was brought forward; this "
        "start ends",
        data->string());
  else
    logger->warn(
        "glimmerfold already runs on the data folder {}: its window could not be brought "
        "forward ({}); this start ends",
        data->string(), asked.error());
  return std::unexpected(EXIT_SUCCESS);
}

int run(bool self_test, bool shared_memory_frames, const char* program_name, int& argc,
        char**& argv) {
  // 1. Logging.
  configure_logging();
  auto logger = log::get("glimmerfold_lib");
  logger->info("glimmerfold starting");
  auto running = claim_data_folder();
  if (!running) return running.error();
  // Before any tool runs: every child's private folder lies in the work folder, so that a run
  // has one private folder of its own in the system temporary folder.
  platform::set_run_folder(infra::work::ensure_app_temp_dir);
  // The window icon's images are decoded, and the session bus asked for a tray host, beside the
  // toolkit's start and the windows' creation: neither holds up the main page.
  platform::gtk::IconImages window_icons(app_icon::window_icon_list());
  auto tray_host_seen = std::async(std::launch::async, platform::gtk::tray_host_present);
  if (shared_memory_frames) logger->info("no GPU render node: web view frames use shared memory");
  if (!gtk_init_check(&argc, &argv)) {
    logger->error("failed to build the application: no display could be opened");
    return EXIT_FAILURE;
  }

  context::AppContext app_context = context::create_app_context();
  platform::TableAssetSource assets(*app_context.assets);
  // 2. Dialogs are the shell's own (GtkFileChooserNative). 3. and 4. The file-system and opener
  // operations of the pages are served by the shell's call routing. The permission list keeps
  // the windows' pages and the asset scheme's files.
  platform::gtk::GtkShell shell(assets,
                                {.navigation_allowed = context::navigation_allowed,
                                 .asset_scope = context::shell_asset_scope,
                                 .content_types = infra::config::content_type_of_extension});
  platform::WorkerPool pool;

  AppServices services;
  // 4. The opener: the desktop's default handlers and file manager.
  services.opener = &platform::gtk::desktop_opener();
  // 6. Start with the system: the XDG autostart entry for this program.
  infra::autostart::XdgAutostart autostart;
  services.autostart = &autostart;
  // 7. The updater: the context's endpoint and key; it replaces the program file found now.
  const std::filesystem::path program = own_program_file();
  infra::updater::Updater updater(updater_config(app_context, program));
  services.updater = &updater;
  // 8. Analytics with the build's key and service address: its client and delivery exist before
  // set-up runs; its feedback page has a scheme of its own.
  analytics::VeskanalyticsOptions analytics_options;
  if (auto url = analytics::configured_service_url(); !url.empty())
    analytics_options.host = std::move(url);
  auto analytics_plugin = analytics::VeskanalyticsBuilder(analytics::configured_app_key())
                              .with_options(std::move(analytics_options))
                              .build();
  analytics_plugin->setup(
      std::string(kAppVersion),
      {.name = "WebKitGTK",
       .version = fmt::format("{}.{}.{}", webkit_get_major_version(), webkit_get_minor_version(),
                              webkit_get_micro_version())});
  shell.register_page_scheme(std::string(analytics::kFeedbackScheme),
                             analytics::serve_feedback_page);
  services.analytics = &analytics_plugin->client();
  auto watch = std::make_shared<infra::watcher::WatchServices>();
  watch->events = &shell;
  watch->vips_locations = vips_locations();
  services.watch = std::move(watch);
  services.resource_dir = vips_locations().resource_dir;
  Application app(shell, pool, std::move(services));

  ExitCallback on_exit(app);
  // 5. The process: restart runs the exit callback, ends the loop and then starts anew.
  bool restart_requested = false;
  app.mutable_services().restart = restart_after_exit(shell, on_exit, restart_requested);

  const WindowLookup look = [&shell, &window_icons](std::string_view label) {
    return platform::gtk::window_look(shell, label, &window_icons);
  };
  AppTrayHost tray_host(app, main_window_spec(app_context), look);
  app.mutable_services().tray_actions = &tray_host;
  // Main loop: a later start on this data folder asked for the window.
  if (running->bus)
    running->bus->set_handler([&shell, &tray_host, logger](const std::string& startup_id) {
      logger->info("a later start on this data folder asked for the window: bringing it forward");
      platform::gtk::use_startup_id(shell, platform::kMainWindowLabel, startup_id);
      if (auto shown = tray::show_main_window(tray_host); !shown)
        logger->warn("failed to bring the main window forward: {}", shown.error());
    });

  SetupContext setup;
  setup.icon_scale = icon_scale_factor();
  setup.window_look = look;
  setup.tray_factory = [&tray_host](const platform::TrayIconSpec& spec)
      -> std::expected<std::shared_ptr<platform::TrayIcon>, std::string> {
    platform::gtk::TrayHandlers handlers{
        // Main loop: an entry of the menu was chosen.
        .on_menu =
            [&tray_host](const std::string& id) { tray::handle_tray_menu_event(tray_host, id); },
        // Main loop: the icon was clicked.
        .on_click = [&tray_host] { tray::handle_tray_icon_click(tray_host); },
    };
    auto icon = platform::gtk::TrayIndicator::create(spec, std::move(handlers));
    if (!icon) return std::unexpected(std::move(icon.error()));
    return std::shared_ptr<platform::TrayIcon>(std::move(*icon));
  };

  // The pages' calls wait until set-up has registered the shared state.
  CallGate gate([&app](platform::CommandCall call) { route_call(app, std::move(call)); });
  // Runs on the main loop for every call of a page.
  shell.set_call_handler([&gate](platform::CommandCall call) { gate.pass(std::move(call)); });
  for (const auto& window : app_context.config.windows) {
    if (!window.create_at_start) continue;
    if (auto created = shell.create_window(spec_of_window(window)); !created) {
      logger->error("failed to build the application: {}", created.error());
      return EXIT_FAILURE;
    }
  }
  // The first task of the main loop: the set-up hook. Its tray step waits for the events then
  // pending, among them the main page's first requests.
  setup.later = [&shell](std::function<void()> step) { shell.post_when_idle(std::move(step)); };
  shell.post([&app, &setup, &gate, &tray_host, &tray_host_seen] {
    // Without a StatusNotifier host the icon stays unseen; the main window then never starts
    // hidden, since nothing could bring it back.
    if (tray_host_seen.get()) app.mutable_services().tray_host = &tray_host;
    run_setup_hook(app, setup, [&gate] { gate.open(); });
  });
  if (self_test) {
    exit_after_ready(shell, gate);
  } else if (auto entry = automation_tray_entry(argc, argv)) {
    shell.on_main_ready([&tray_host, &gate, entry = std::move(*entry)] {
      gate.when_open([&tray_host, entry] { tray::handle_tray_menu_event(tray_host, entry); });
    });
  }

  quit_on_session_signals(shell);
  int code = shell.run();
  end_running_work(app);
  // The name goes first, so that a restart's new image finds it free; the lock ends with the
  // process or its new image.
  running->bus.reset();
  // The plug-in's own exit flush, then the application's: "app_exited" goes out in the second.
  analytics_plugin->handle_exit();
  on_exit();
  pool.stop();
  setup.sweep.reset();  // stops and joins the sweep thread
  logger->info("glimmerfold exiting with code {}", code);
  log::drain();
  if (restart_requested) return start_again(program_name, program);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread can read the environment.
  const bool shared_memory_frames = platform::choose_web_view_frames();
  bool self_test = false;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--exit-after-ready") self_test = true;
  allow_automation_if_asked(argc, argv);
  const int code =
      run(self_test, shared_memory_frames, argc > 0 ? argv[0] : "glimmerfold", argc, argv);
  // The loggers are asynchronous: the lines that say why the program stops go out first.
  log::drain();
  return code;
}
