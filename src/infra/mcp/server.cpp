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
  if (!state) return std::unexpected(std::string(kStateNotRegistered));
  auto wanted = state->app_config.with([](const config::AppConfig& c) { return c.mcp; });
  if (!wanted) return std::unexpected(wanted.error());
  const bool blank = is_blank(wanted->token);

  // Settings lock released; the slot stays locked through the decision, so two
  // reconciliations never interleave.
  auto kept = state->mcp_server.with([&](std::shared_ptr<McpServerHandle>& running) {
    if (running && wanted->enabled && running->port == wanted->port && !blank) return true;
    if (running) {
      log::get(kLogTarget)->info("mcp: stopping server (port {})", running->port);
      running->cancel.request_stop();
      running.reset();
    }
    return false;
  });
  if (!kept) return std::unexpected(kept.error());
  if (*kept || !wanted->enabled) return {};
  if (blank) return std::unexpected(std::string(kTokenEmpty));
  return std::unexpected(std::string(kServerNotAvailable));
}

std::expected<nlohmann::ordered_json, std::string> mcp_status(AppState& state) {
  using Status = std::expected<nlohmann::ordered_json, std::string>;
  auto status = state.app_config.with([&](const config::AppConfig& c) -> Status {
    // Settings lock first, then the slot, released first.
    auto running = state.mcp_server.with([](const auto& handle) { return handle != nullptr; });
    if (!running) return std::unexpected(running.error());
    nlohmann::ordered_json out;
    out["enabled"] = c.mcp.enabled;
    out["port"] = c.mcp.port;
    out["running"] = *running;
    out["tokenSet"] = !c.mcp.token.empty();
    return out;
  });
  if (!status) return std::unexpected(status.error());
  return std::move(*status);
}

std::expected<std::string, std::string> mcp_rotate_token(App& app, AppState& state) {
  std::string token = processor::new_uuid_v4();
  auto saved = state.app_config.with([&](config::AppConfig& c) -> std::expected<void, std::string> {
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
