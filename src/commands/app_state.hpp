#pragma once
// The one shared state of the application, registered at set-up and handed to every command and
// task. Each field has its own lock; locks are held briefly, to copy, take, store or swap a value
// (settings.json is written while `app_config` is held). Lock order: `app_config` before
// `mcp_server`; `app_config` is never held together with the tray locks.

#include <memory>
#include <optional>
#include <string>

#include "guarded.hpp"
#include "infra/config/app_config.hpp"
#include "infra/mcp/codes.hpp"
#include "infra/processor/queue.hpp"

namespace glimmerfold {

namespace platform {
struct TrayIcon;  // the tray's handle
}

// Handles owned by the agent tool server and the watch-folder service.
struct McpServerHandle;
struct WatcherHandle;

// The tray slot: the outer lock guards the slot, the slot's own lock the tray icon.
using TraySlot = Guarded<std::optional<std::shared_ptr<platform::TrayIcon>>>;

// The queue part: the queued files, the running batch's cancellation (each behind its own lock)
// and the vips help-text cache that every batch and watched job of the run shares.
using QueueState = infra::processor::ConversionQueue;

struct AppState {
  // The live settings; replaced by the settings commands.
  Guarded<infra::config::AppConfig> app_config;
  Guarded<std::shared_ptr<TraySlot>> tray_handle;
  // The running agent tool server, or null.
  Guarded<std::shared_ptr<McpServerHandle>> mcp_server;
  // Why the last start of the agent tool server failed; none once a server runs or none is
  // wanted. Written while `mcp_server` is held.
  Guarded<std::optional<infra::mcp::McpStartFailure>> mcp_start_error;
  QueueState conversion_queue;
  // The running watch-folder service, or null.
  Guarded<std::shared_ptr<WatcherHandle>> watcher_handle;

  explicit AppState(infra::config::AppConfig config, std::shared_ptr<TraySlot> tray = nullptr)
      : app_config(std::move(config)), tray_handle(std::move(tray)) {}
};

}  // namespace glimmerfold
