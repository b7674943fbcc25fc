/*
 * Completes the services with a default hook for saved settings, and hands out the shared state
 * under a mutex.
 */
#include "app/app.hpp"

#include "app/settings_effects.hpp"

namespace glimmerfold {

Application::Application(platform::Shell& shell, platform::WorkerPool& pool, AppServices services)
    : shell_(shell), pool_(pool), services_(std::move(services)) {
  // The hook keeps a bare `this`, so a copy of it must not be called after this object is gone.
  if (!services_.after_settings_saved)
    services_.after_settings_saved = [this](const SettingsSaved& saved) {
      return follow_saved_settings(*this, saved);
    };
}

void Application::manage(std::shared_ptr<AppState> state) {
  std::lock_guard lock(mutex_);
  if (!state_) state_ = std::move(state);
}

std::shared_ptr<AppState> Application::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

}  // namespace glimmerfold
