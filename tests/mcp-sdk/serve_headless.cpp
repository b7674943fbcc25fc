// The agent tool server of a headless application, for the protocol client tests: settings from
// the command line, a data folder from GLIMMERFOLD_DATA_DIR, "listening PORT" on standard output
// once the server runs, and a clean stop when standard input ends.
// Usage: serve_headless PORT TOKEN [ALLOWED_TOOL,...|-]
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "app/app.hpp"
#include "commands/app_state.hpp"
#include "commands/service_state.hpp"
#include "infra/mcp/server.hpp"
#include "platform/worker_pool.hpp"
#include "support/headless_shell.hpp"

int main(int argc, char** argv) {
  using namespace glimmerfold;
  if (argc < 3) {
    std::cerr << "usage: serve_headless PORT TOKEN [ALLOWED_TOOL,...]\n";
    return 2;
  }
  infra::config::AppConfig settings;
  settings.mcp.enabled = true;
  settings.mcp.port = static_cast<std::uint16_t>(std::stoul(argv[1]));
  settings.mcp.token = argv[2];
  if (argc > 3) {
    std::vector<std::string> tools;
    std::stringstream list(argv[3]);
    for (std::string name; std::getline(list, name, ',');)
      if (!name.empty()) tools.push_back(name);
    settings.mcp.allowed_tools = std::move(tools);
  }
  platform::HeadlessShell shell;
  platform::WorkerPool pool(1);
  Application app(shell, pool);
  auto state = std::make_shared<AppState>(std::move(settings));
  app.manage(state);
  if (auto started = reconcile_mcp_server(app); !started) {
    std::cerr << started.error() << "\n";
    return 1;
  }
  // A port another program took after the test picked it: the server's own state, said here
  // so that the test picks another rather than talk to that program.
  if (auto failure = state->mcp_start_error.with([](auto& error) { return error; });
      !failure || *failure) {
    std::cerr << (failure && *failure ? (*failure)->message : std::string("no server state"))
              << "\n";
    return 3;
  }
  std::cout << "listening " << argv[1] << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
  }
  auto handle = *state->mcp_server.with([](auto& slot) { return std::exchange(slot, nullptr); });
  handle->cancel.request_stop();
  handle->stopped.wait();
  pool.stop();
  return 0;
}
