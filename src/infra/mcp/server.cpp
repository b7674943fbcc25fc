#include "infra/mcp/server.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "app.hpp"
#include "app_state.hpp"
#include "infra/config/settings_store.hpp"
#include "infra/processor/queue.hpp"
#include "log.hpp"

namespace glimmerfold::infra::mcp {
namespace {

// Blank: nothing but white space (the token is ASCII when we made it; anything else is not
// blank).
bool is_blank(std::string_view text) {
  return std::ranges::all_of(text, [](unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  });
}

}  // namespace

std::expected<void, std::string> reconcile_mcp_server(App& app) {
  auto state = app.state();
  if (!state) return std::unexpected(std::string("the application state is not registered"));
  auto wanted = state->app_config.with([](const config::AppConfig& c) { return c.mcp; });
  if (!wanted) return std::unexpected(wanted.error());

  // Settings lock released before the server slot is taken.
  auto stopped = state->mcp_server.with([&](std::shared_ptr<McpServerHandle>& running) {
    if (running) {
      running->cancel.request_stop();
      running.reset();
      log::get(kLogTarget)->info("mcp server stopped");
    }
  });
  if (!stopped) return std::unexpected(stopped.error());
  if (!wanted->enabled) return {};
  if (is_blank(wanted->token)) return std::unexpected(std::string(kTokenEmpty));
  return std::unexpected(std::string(kServerNotAvailable));
}

std::expected<nlohmann::ordered_json, std::string> mcp_status(AppState& state) {
  auto settings = state.app_config.with([](const config::AppConfig& c) { return c.mcp; });
  if (!settings) return std::unexpected(settings.error());
  auto running = state.mcp_server.with([](const auto& handle) { return handle != nullptr; });
  if (!running) return std::unexpected(running.error());
  nlohmann::ordered_json status;
  status["enabled"] = settings->enabled;
  status["port"] = settings->port;
  status["running"] = *running;
  status["tokenSet"] = !settings->token.empty();
  return status;
}

std::expected<std::string, std::string> mcp_rotate_token(App& app) {
  auto state = app.state();
  if (!state) return std::unexpected(std::string("the application state is not registered"));
  std::string token = processor::new_uuid_v4();
  auto saved =
      state->app_config.with([&](config::AppConfig& c) -> std::expected<void, std::string> {
        c.mcp.token = token;
        if (auto ok = config::save_settings(c); !ok)
          return std::unexpected(config::config_error_to_string(ok.error()));
        return {};
      });
  if (!saved) return std::unexpected(saved.error());
  if (!*saved) return std::unexpected(saved->error());
  if (auto reconciled = reconcile_mcp_server(app); !reconciled)
    return std::unexpected(reconciled.error());
  return token;
}

}  // namespace glimmerfold::infra::mcp
