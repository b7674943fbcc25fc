#pragma once
// The application: what commands see of it (commands/app.hpp), the analytics plug-in's host,
// and the one shared state, registered at set-up.

#include <memory>
#include <mutex>

#include "analytics_host.hpp"
#include "commands/app.hpp"

namespace glimmerfold {

class Application final : public App, public analytics::Host {
 public:
  // Registers the app layer's own hook for saved settings unless `services` brings one.
  Application(platform::Shell& shell, platform::WorkerPool& pool, AppServices services = {});
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  platform::Shell& shell() override { return shell_; }
  platform::WorkerPool& pool() override { return pool_; }
  analytics::Client* analytics_client() override { return services_.analytics; }
  const AppServices& services() const override { return services_; }
  AppServices& mutable_services() { return services_; }

  // Any thread: registers the one shared state; the first registration stays.
  void manage(std::shared_ptr<AppState> state);
  std::shared_ptr<AppState> state() const override;

 private:
  platform::Shell& shell_;
  platform::WorkerPool& pool_;
  AppServices services_;
  // Guards `state_`.
  mutable std::mutex mutex_;
  std::shared_ptr<AppState> state_;
};

}  // namespace glimmerfold
