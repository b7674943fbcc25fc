// The program: builds the application on the GTK shell from the compiled-in context, runs the
// set-up routine when the main loop starts and runs the loop until the last window closes.
// "--exit-after-ready" (for the start-up test) makes one command round trip through the page
// once the main window is shown, then closes it. "--automation" lets a WebDriver service that
// started the program drive its main window (off otherwise).
#include <gtk/gtk.h>

#include <cstdlib>
#include <string_view>

#include "app.hpp"
#include "context/app_context.hpp"
#include "ipc.hpp"
#include "log.hpp"
#include "panic_log.hpp"
#include "platform/gtk/automation.hpp"
#include "platform/gtk/gtk_shell.hpp"
#include "platform/shell_log.hpp"
#include "platform/table_asset_source.hpp"
#include "platform/worker_pool.hpp"
#include "setup.hpp"

namespace {

using namespace glimmerfold;

constexpr unsigned kReadyTimeLimitSeconds = 120;

void exit_after_ready(platform::gtk::GtkShell& shell) {
  auto logger = log::get("glimmerfold_lib");
  // Runs on the main loop once the main window shows its page.
  shell.on_main_ready([&shell, logger] {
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

}  // namespace

int main(int argc, char** argv) {
  bool self_test = false;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--exit-after-ready") self_test = true;
  allow_automation_if_asked(argc, argv);

  platform::add_shell_log_file();
  platform::gtk::route_toolkit_log();
  auto logger = log::get("glimmerfold_lib");
  logger->info("glimmerfold starting");
  if (!gtk_init_check(&argc, &argv)) {
    logger->error("failed to build the application: no display could be opened");
    return EXIT_FAILURE;
  }

  context::AppContext app_context = context::create_app_context();
  platform::TableAssetSource assets(*app_context.assets);
  platform::gtk::GtkShell shell(assets);
  platform::WorkerPool pool;
  App app(shell, pool);
  // Runs on the main loop for every call of a page.
  shell.set_call_handler([&app](platform::CommandCall call) { route_call(app, std::move(call)); });
  for (const auto& window : app_context.config.windows) {
    if (!window.create_at_start) continue;
    if (auto created = shell.create_window(platform::window_spec(window)); !created) {
      logger->error("failed to build the application: {}", created.error());
      return EXIT_FAILURE;
    }
  }
  // The first task of the main loop, so it runs before any page call is served.
  shell.post([&app, &shell] {
    if (auto ready = setup_app(app); !ready) {
      (void)append_panic_log(format_panic_block(
          panic_time_stamp(), "", "Failed to setup app: " + ready.error(), capture_backtrace()));
      shell.quit(EXIT_FAILURE);
    }
  });
  if (self_test) exit_after_ready(shell);

  int code = shell.run();
  pool.stop();
  logger->info("glimmerfold exiting with code {}", code);
  return code;
}
