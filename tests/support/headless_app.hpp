#pragma once
// An application on the headless shell: a real main-loop thread, a small worker pool and the
// page-call router, with a way to make a page call and wait for its one answer.

#include <future>
#include <latch>
#include <memory>
#include <string>

#include "app/app.hpp"
#include "app/ipc.hpp"
#include "commands/app_state.hpp"
#include "context/app_context.hpp"
#include "infra/vision/engine_sources.hpp"
#include "platform/worker_pool.hpp"
#include "support/headless_shell.hpp"

namespace glimmerfold::testing {

struct CallOutcome {
  platform::ReplyValue value;
  int answers = 0;  // how many times the call was answered
};

// Engine sources that reach no server: every address is a closed loopback port, so that no
// test ever asks the maker's servers. Tests of the downloads lend their own.
inline const infra::vision::EngineSources& unreachable_engine_sources() {
  static const infra::vision::EngineSources sources{
      .catalog_url = "http://127.0.0.1:1/glimmerfold-latest.json",
      .referer = "https://maker.example/",
      .platform = "linux-x86_64",
      .realesrgan_url = "http://127.0.0.1:1/realesrgan.zip",
      .realesrgan_sha256 = std::string(64, '0'),
      .model_url = "http://127.0.0.1:1/model.onnx",
      .model_sha256 = std::string(64, '0'),
      .allow_loopback_http = true};
  return sources;
}

class HeadlessApp {
 public:
  // One worker, so that drain() can tell that every earlier task has ended.
  HeadlessApp() : pool(1), app(shell, pool) {
    app.mutable_services().vision_sources = &unreachable_engine_sources();
    shell.set_call_handler(
        [this](platform::CommandCall call) { route_call(app, std::move(call)); });
    for (const auto& window : context::build_app_context().config.windows)
      if (window.create_at_start) (void)shell.create_window(context::window_spec(window));
  }
  ~HeadlessApp() { pool.stop(); }

  void register_state() { app.manage(std::make_shared<AppState>(infra::config::AppConfig{})); }

  // A page call from the main window; waits for its answer (and for the main loop to go idle,
  // so that a second answer would be seen).
  CallOutcome call(std::string name, platform::CallArgs args = nlohmann::json::object(),
                   std::string page_url = "glimmerfold://localhost/index.html") {
    auto outcome = std::make_shared<CallOutcome>();
    auto first = std::make_shared<std::promise<void>>();
    auto reply = std::make_shared<platform::Reply>([outcome, first](platform::ReplyValue value) {
      if (outcome->answers++ == 0) {
        outcome->value = std::move(value);
        first->set_value();
      }
    });
    auto answered = first->get_future();
    shell.call({std::move(name), std::move(args), "main", std::move(page_url), std::move(reply)});
    answered.wait();
    drain();
    return *outcome;
  }

  // Returns once the worker and then the main loop have run everything queued before.
  void drain() {
    std::promise<void> worker_done;
    if (pool.submit([&] { worker_done.set_value(); })) worker_done.get_future().wait();
    shell.wait_idle();
  }

  platform::HeadlessShell shell;
  platform::WorkerPool pool;
  Application app;
};

}  // namespace glimmerfold::testing
